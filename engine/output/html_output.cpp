/*
 * Writes a document as one self-contained HTML page, with the fonts embedded as base64 data.
 * write_html joins fixed markup with the escaped title and cells in a single string: a table row
 * for each document row and a paragraph for each line of a cell.
 */
#include "base/base64.h"
#include "engine/output/output_fonts.h"
#include "engine/output/text_output.h"
#include "engine/output/text_rules.h"

namespace tamsel::output {

namespace {

constexpr std::string_view page_start =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>";
// Continues the style element that write_html opens before the font rules, and ends inside an open
// h1, so the title has to follow directly.
constexpr std::string_view page_style =
    "body{font-family:'Noto Sans','Noto Sans Hebrew','Noto Sans Syriac',sans-serif;"
    "margin:2rem;color:#172333}table{width:100%;table-layout:fixed;border-collapse:collapse}"
    "td{vertical-align:top;padding:.5rem;overflow-wrap:anywhere}"
    "p{white-space:pre-wrap;margin:0 0 .6em;line-height:1.65}@page{margin:18mm}"
    "@media print{body{margin:0}}</style></head><body><h1>";

// The font rules are the same for every page: built once.
std::string const& font_rules() {
    static std::string const rules = [] {
        std::string out;
        for (auto const& font : output_fonts()) {
            out += "@font-face{font-family:'";
            out += font.family;
            out += "';src:url(data:font/ttf;base64,";
            append_base64(out, font.bytes);
            out += ")}";
        }
        return out;
    }();
    return rules;
}

}  // namespace

std::string write_html(Document const& document) {
    // An estimate that saves reallocations; the string still grows if escaping needs more. A cell
    // of 80 bytes counts as 80 + 10 + 32 = 122.
    std::size_t size = font_rules().size() + 1024 + 2 * document.title.size();
    for (auto const& row : document.rows) {
        for (auto const& cell : row)
            size += cell.size() + cell.size() / 8 + 32;
    }
    std::string out;
    out.reserve(size);
    out += page_start;
    append_escaped_xml(out, document.title);
    out += "</title><style>";
    out += font_rules();
    out += page_style;
    append_escaped_xml(out, document.title);
    out += "</h1><table>";
    for (auto const& row : document.rows) {
        out += "<tr>";
        for (auto const& cell : row) {
            out += "<td>";
            for (auto line : cell_lines(cell)) {
                // With dir="auto" the browser picks each line's direction from its own text, so
                // Hebrew and English lines can share a cell.
                out += "<p dir=\"auto\">";
                append_escaped_xml(out, line);
                out += "</p>";
            }
            out += "</td>";
        }
        out += "</tr>";
    }
    out += "</table></body></html>";
    return out;
}

}  // namespace tamsel::output
