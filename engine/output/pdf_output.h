#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "engine/output/document.h"
#include "engine/output/output_lock.h"
#include "engine/output/page_model.h"

namespace tamsel::output {

inline constexpr char const* layout_error_text = "Could not lay out the document: ";
inline constexpr char const* pdf_creation_error_text = "Could not create the document: ";

// The typesetting source laid out into pages, before the glyph repair. Fails with the
// layout error's reason alone (no prefix).
Result<std::vector<Frame>> lay_out_source(std::string_view source);

// Renders a checked document as PDF under the output lock: generates the typesetting source,
// lays it out with the three output fonts, repairs each page's Hebrew and Syriac glyphs and
// writes the file. Fails with "Document output is unavailable; restart the program" when the
// lock is broken, "Could not lay out the document: " and the reason, or "Could not create the
// document: " and the writer's reason; the lock stays usable after those two.
Result<std::string> write_pdf(Document const& document);

}  // namespace tamsel::output
