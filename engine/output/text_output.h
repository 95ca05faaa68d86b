#pragma once

#include <string>

#include "engine/output/document.h"

namespace tamsel::output {

// Plain UTF-8 text: the title, a blank line, the rows (cells joined by TAB) with a blank line
// between them, and one final LF. Cell texts are copied unchanged. The document must have
// passed validate_document.
std::string write_text(Document const& document);

// One self-contained web page that carries the three output fonts as data URLs and prints on
// A4 with 18 mm margins. The document must have passed validate_document.
std::string write_html(Document const& document);

}  // namespace tamsel::output
