#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tamsel::output {

// A study document as the page gathers it: a title and rows of one to six cell texts. Cell
// texts hold LF between their lines.
struct Document {
    std::string title;
    std::vector<std::vector<std::string>> rows;

    // Reads the JSON object {title, rows} (both required, other members ignored) or the
    // two-element array [title, rows]. Errors read as the JSON record readers' do.
    static Result<Document> from_json(json::Value const& value);
};

// Limits of one export. They bound the work of a rendering, which happens wholly in memory.
inline constexpr std::size_t max_rows = 20'000;
inline constexpr std::size_t max_cells = 6;
inline constexpr std::size_t max_title_bytes = 4'096;
inline constexpr std::size_t max_line_bytes = 32'000;
inline constexpr std::size_t max_document_bytes = 4'000'000;

inline constexpr char const* no_text_text = "There is no text to export";
inline constexpr char const* too_many_rows_text = "Export fewer than 20,000 rows at a time";
inline constexpr char const* columns_text = "Choose between one and six columns";
inline constexpr char const* paragraph_too_long_text =
    "A paragraph is too long; divide it into shorter paragraphs";
inline constexpr char const* document_too_large_text =
    "This document is too large; export a smaller selection";
inline constexpr char const* control_characters_text =
    "The document contains unsupported control characters";

// Nothing when the document may be exported, else the message of the first check that fails:
// rows present, at most 20,000 rows, one to six cells a row, a title of at most 4,096 bytes,
// cell lines of at most 32,000 bytes, at most 4,000,000 bytes of text, no control character
// other than TAB, LF and CR.
std::optional<std::string> validate_document(Document const& document);

// The lines of a cell as every renderer draws them: divided at each LF, the text after the
// last LF being a further line even when empty. A CR stays part of its line.
std::vector<std::string_view> cell_lines(std::string_view cell);

}  // namespace tamsel::output
