#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "engine/output/font_face.h"
#include "engine/output/page_model.h"

namespace tamsel::output {

// Writes laid-out pages as one PDF file: every output font that a page uses embedded as a
// CIDFontType2 font with Identity-H encoding, subset to its used glyphs with the glyph ids
// kept, a ToUnicode map from each glyph to the text of its cluster (the first one met), text
// drawn with its fill (a transparent fill through an ExtGState), filled paths, and
// deflate-compressed streams. The file carries no metadata. Fails with the writer's reason
// when a font cannot be subset or a stream cannot be compressed.
Result<std::string> write_pdf_pages(std::vector<Frame> const& pages, OutputFaces const& faces);

}  // namespace tamsel::output
