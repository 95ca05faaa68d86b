#pragma once

#include <string>
#include <string_view>

#include "engine/output/document.h"

namespace tamsel::output {

// The typesetting source of a study document: three setting lines (A4 with 18 mm margins,
// the three output fonts at 11 pt, 0.8em leading), the title at 18 pt and a paragraph break,
// then one block per cell line, rows of several cells as grids of equal columns. Cell lines
// are in normalisation form C; the title is written as given. Pure; the text is the contract
// between the program and its typesetter.
std::string generate_typst_source(Document const& document);

// "1fr," n times, without spaces.
std::string grid_columns(std::size_t count);

// The text as a string literal written the way a JSON string is: quote and backslash
// escaped, \t \n \r \b \f for those controls, \u00XX for the other characters below U+0020,
// everything else (non-ASCII included) unchanged.
void append_string_literal(std::string& out, std::string_view text);

}  // namespace tamsel::output
