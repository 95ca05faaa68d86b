/*
 * Writes a document as typesetting source in one string: the fixed settings, the title, then the
 * rows. A row of one cell becomes plain blocks in the page flow, and a row of several becomes a
 * grid whose cells hold their blocks. The append helpers all add to the end of the same buffer.
 * The parser matches this text byte for byte, so spacing, commas and line ends are part of the
 * format.
 */
#include "engine/output/typst_source.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/text.h"
#include "engine/output/text_rules.h"

namespace tamsel::output {

namespace {

// Parser::settings reads these three lines in this order and with these units. The fonts are
// listed in fallback order, and each name must be known to output_fonts().
constexpr std::string_view settings =
    "#set page(paper: \"a4\", margin: 18mm)\n"
    "#set text(font: (\"Noto Sans\", \"Noto Sans Hebrew\", \"Noto Sans Syriac\"), size: 11pt)\n"
    "#set par(leading: 0.8em)\n";

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// NFC of a line; ASCII is already in every normalisation form, so it skips ICU.
std::string normalized(std::string_view line) {
    if (is_ascii(line))
        return std::string(line);
    UErrorCode status = U_ZERO_ERROR;
    auto const* nfc = icu::Normalizer2::getNFCInstance(status);
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), line.size()));
    // Text already in this form keeps its own bytes and skips the conversion back from UTF-16.
    if (U_SUCCESS(status) && nfc->isNormalized(text, status) && U_SUCCESS(status))
        return std::string(line);
    status = U_ZERO_ERROR;
    auto composed = nfc->normalize(text, status);
    if (U_FAILURE(status))
        return std::string(line);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

// The direction must be written on every block, since the parser accepts no block without it.
void append_block(std::string& out, std::string_view line) {
    out += "#block[ #set text(dir: ";
    out += is_right_to_left(line) ? "rtl" : "ltr";
    out += ")\n#text(";
    append_string_literal(out, normalized(line));
    out += ") ]\n";
}

// Each line of the cell gets its own block, and so its own direction.
void append_cell_blocks(std::string& out, std::string_view cell) {
    for (auto line : cell_lines(cell))
        append_block(out, line);
}

}  // namespace

std::string grid_columns(std::size_t count) {
    std::string out;
    // Each column takes the four bytes of "1fr,".
    out.reserve(count * 4);
    for (std::size_t column = 0; column < count; ++column)
        out += "1fr,";
    return out;
}

void append_string_literal(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        // char may be signed; without the cast, bytes of non-ASCII characters could be negative
        // and pass the < 0x20 test as controls.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hex_digit(byte >> 4);
                    out += hex_digit(byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::string generate_typst_source(Document const& document) {
    std::string out;
    // Only an estimate: 64 bytes of markup per cell and an eighth more for escapes. The string
    // still grows if a text needs more.
    std::size_t text_bytes = document.title.size();
    for (auto const& row : document.rows) {
        for (auto const& cell : row)
            text_bytes += cell.size() + 64;
    }
    out.reserve(settings.size() + text_bytes + text_bytes / 8 + 64);
    out += settings;
    out += "#text(size: 18pt, ";
    append_string_literal(out, document.title);
    out += ")\n#parbreak()\n";
    for (auto const& row : document.rows) {
        // Without a grid, the lines of a single cell are spaced and broken across pages like any
        // other paragraph.
        if (row.size() == 1) {
            append_cell_blocks(out, row.front());
            continue;
        }
        out += "#grid(columns: (";
        out += grid_columns(row.size());
        out += "), gutter: 12pt,";
        for (auto const& cell : row) {
            out += '[';
            append_cell_blocks(out, cell);
            out += "],";
        }
        out += ")\n";
    }
    return out;
}

}  // namespace tamsel::output
