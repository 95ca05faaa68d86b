#pragma once

#include "engine/output/font_face.h"
#include "engine/output/page_model.h"

namespace tamsel::output {

// Prepares a laid-out page for PDF writing without changing how it looks. In every text item
// holding Hebrew (U+0590 to U+05FF) or Syriac (U+0700 to U+074F), each glyph is tied to the one
// character it shows (found through the font's character map or its glyph name) and the
// glyphs are stored in descending order of their characters, each still drawn where it was.
// Syriac items are drawn as filled outlines added at the end of the frame, above everything,
// while the text itself turns fully transparent: it stays selectable and searchable. Nested
// groups are repaired too; every other item is left as it is.
void repair_page_glyphs(Frame& frame, OutputFaces const& faces);

}  // namespace tamsel::output
