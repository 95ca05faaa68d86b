#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tamsel::output {

// The typesetting source read back: exactly the constructs the source generator writes,
// with the escapes its string literals can hold.

struct SourceParagraph {
    std::string text;
    double size = 0;  // points; 0 takes the text size setting
    bool right_to_left = false;
    std::uint32_t span = 0;  // byte offset of the string literal in the source
};

struct SourceGrid {
    std::size_t columns = 1;
    double gutter = 0;  // points
    // Cells in order, row after row; each is the paragraphs of its blocks.
    std::vector<std::vector<SourceParagraph>> cells;
};

using SourceElement = std::variant<SourceParagraph, SourceGrid>;

struct SourceSettings {
    double page_width = 595.2756;  // points; A4
    double page_height = 841.8898;
    double margin = 0;               // points
    std::vector<std::string> fonts;  // family names in fallback order
    double text_size = 11;           // points
    double leading = 0.8;            // em
};

struct SourceDocument {
    SourceSettings settings;
    std::vector<SourceElement> flow;
};

// The document, or an error naming the line and column where the source leaves the subset.
Result<SourceDocument> parse_typst_source(std::string_view source);

}  // namespace tamsel::output
