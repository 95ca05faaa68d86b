#include "engine/output/document.h"

namespace tamsel::output {

namespace {

constexpr std::string_view expectation = "struct Document";
constexpr std::string_view array_expectation = "struct Document with 2 elements";

Result<std::vector<std::vector<std::string>>> read_rows(json::Value const& value) {
    if (!value.is_array())
        return failure(json::invalid_type(json::describe(value), "a sequence"));
    std::vector<std::vector<std::string>> rows;
    rows.reserve(value.size());
    for (auto const& row : value)
        rows.push_back(TRY(json::read_strings(row)));
    return rows;
}

// Lines as the checks measure them: without the LF or CR LF that ends them, and without the
// empty line after a final line ending.
template <typename Visit>
bool every_measured_line(std::string_view text, Visit visit) {
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (!visit(line))
            return false;
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return true;
}

bool is_refused_control(char32_t c) {
    if (c == '\t' || c == '\n' || c == '\r')
        return false;
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool has_control_character(std::string_view text) {
    // Only the single bytes 00-1F and 7F, and the two-byte forms C2 80 to C2 9F, are control
    // characters in UTF-8; no other sequence can hold one.
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        auto byte = static_cast<unsigned char>(text[offset]);
        if (byte < 0x80) {
            if (is_refused_control(byte))
                return true;
        } else if (byte == 0xC2 && offset + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[offset + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

}  // namespace

Result<Document> Document::from_json(json::Value const& value) {
    Document document;
    if (value.is_object()) {
        bool has_title = false, has_rows = false;
        // Members come in the value's own order (by key bytes); the first bad one decides.
        for (auto const& [key, member] : value.items()) {
            if (key == "rows") {
                document.rows = TRY(read_rows(member));
                has_rows = true;
            } else if (key == "title") {
                document.title = TRY(json::read_string(member));
                has_title = true;
            }
        }
        if (!has_title)
            return failure(json::missing_field("title"));
        if (!has_rows)
            return failure(json::missing_field("rows"));
        return document;
    }
    if (value.is_array()) {
        if (value.size() != 2)
            return failure("invalid length " + std::to_string(value.size()) + ", expected " +
                           std::string(array_expectation));
        document.title = TRY(json::read_string(value[0]));
        document.rows = TRY(read_rows(value[1]));
        return document;
    }
    return failure(json::invalid_type(json::describe(value), expectation));
}

std::optional<std::string> validate_document(Document const& document) {
    if (document.rows.empty())
        return no_text_text;
    if (document.rows.size() > max_rows)
        return too_many_rows_text;
    for (auto const& row : document.rows) {
        if (row.empty() || row.size() > max_cells)
            return columns_text;
    }
    if (document.title.size() > max_title_bytes)
        return paragraph_too_long_text;
    auto short_enough = [](std::string_view line) { return line.size() <= max_line_bytes; };
    for (auto const& row : document.rows) {
        for (auto const& cell : row) {
            if (!every_measured_line(cell, short_enough))
                return paragraph_too_long_text;
        }
    }
    std::size_t total = document.title.size();
    for (auto const& row : document.rows) {
        for (auto const& cell : row)
            total += cell.size();
    }
    if (total > max_document_bytes)
        return document_too_large_text;
    if (has_control_character(document.title))
        return control_characters_text;
    for (auto const& row : document.rows) {
        for (auto const& cell : row) {
            if (has_control_character(cell))
                return control_characters_text;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> cell_lines(std::string_view cell) {
    std::vector<std::string_view> lines;
    while (true) {
        auto end = cell.find('\n');
        lines.push_back(cell.substr(0, end));
        if (end == std::string_view::npos)
            return lines;
        cell.remove_prefix(end + 1);
    }
}

}  // namespace tamsel::output
