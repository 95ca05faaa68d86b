/*
 * Reads the generated typesetting source back into settings and a flow of paragraphs and grids.
 * Parser is a recursive-descent parser with one shared cursor, m_offset: document() reads the
 * fixed setting lines first, then picks block(), grid() or a plain text element by its opening
 * words. The match is exact to the byte, spaces and line ends included, so a change in what the
 * generator writes needs the same change here. The first mismatch ends the parse with the line and
 * column of the cursor.
 */
#include "engine/output/typst_parser.h"

#include <charconv>

#include "base/text.h"

namespace tamsel::output {

namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so a margin of 18 mm becomes about 51.02 points.
constexpr double points_per_millimetre = 72.0 / 25.4;

class Parser {
  public:
    explicit Parser(std::string_view source) : m_source(source) {}

    Result<SourceDocument> document() {
        SourceDocument out;
        TRY(settings(out.settings));
        while (m_offset < m_source.size()) {
            if (accept("#text(size: ")) {
                SourceParagraph paragraph;
                paragraph.size = TRY(length("pt"));
                TRY(expect(", "));
                // Taken before string_literal moves the cursor, so the span points at the opening
                // quote.
                paragraph.span = static_cast<std::uint32_t>(m_offset);
                paragraph.text = TRY(string_literal());
                TRY(expect(")\n"));
                out.flow.push_back(std::move(paragraph));
            } else if (accept("#parbreak()\n")) {
                // A paragraph break leaves no element, since the typesetter puts spacing before
                // each paragraph anyway.
                continue;
            } else if (peek("#block[")) {
                // Only peeked at, because block() reads its own opening words.
                out.flow.push_back(TRY(block()));
            } else if (accept("#grid(columns: (")) {
                out.flow.push_back(TRY(grid()));
            } else {
                return error("expected #text, #parbreak, #block or #grid");
            }
        }
        return out;
    }

  private:
    Result<void> settings(SourceSettings& settings) {
        TRY(expect("#set page(paper: "));
        // Kept so that a wrong paper name is reported at its literal, not after it.
        auto const paper_start = m_offset;
        auto const paper = TRY(string_literal());
        if (paper != "a4") {
            m_offset = paper_start;
            return error("only the paper size \"a4\" is known");
        }
        TRY(expect(", margin: "));
        settings.margin = TRY(length("mm")) * points_per_millimetre;
        TRY(expect(")\n"));
        TRY(expect("#set text(font: ("));
        // The separator is optional to this loop, but the loop still ends: each turn must read a
        // string literal, and anything else is an error.
        while (!accept(")")) {
            settings.fonts.push_back(TRY(string_literal()));
            accept(", ");
        }
        TRY(expect(", size: "));
        settings.text_size = TRY(length("pt"));
        TRY(expect(")\n"));
        TRY(expect("#set par(leading: "));
        settings.leading = TRY(length("em"));
        TRY(expect(")\n"));
        return {};
    }

    // Leaves the size at 0, so the typesetter uses the text size setting.
    Result<SourceParagraph> block() {
        SourceParagraph paragraph;
        TRY(expect("#block[ #set text(dir: "));
        if (accept("rtl"))
            paragraph.right_to_left = true;
        else
            TRY(expect("ltr"));
        TRY(expect(")\n"));
        TRY(expect("#text("));
        paragraph.span = static_cast<std::uint32_t>(m_offset);
        paragraph.text = TRY(string_literal());
        TRY(expect(") ]\n"));
        return paragraph;
    }

    Result<SourceGrid> grid() {
        SourceGrid grid;
        // The default of 1 must be cleared before counting: "1fr,1fr," gives 2, and no match is an
        // error.
        grid.columns = 0;
        while (accept("1fr,"))
            ++grid.columns;
        if (grid.columns == 0)
            return error("expected a column width 1fr");
        TRY(expect("), gutter: "));
        grid.gutter = TRY(length("pt"));
        TRY(expect(","));
        // An empty cell, written "[],", is kept as a cell without paragraphs, so the cells after
        // it stay in their columns.
        while (accept("[")) {
            std::vector<SourceParagraph> cell;
            while (peek("#block["))
                cell.push_back(TRY(block()));
            TRY(expect("],"));
            grid.cells.push_back(std::move(cell));
        }
        TRY(expect(")\n"));
        return grid;
    }

    Result<double> length(std::string_view unit) {
        auto rest = m_source.substr(m_offset);
        double value = 0;
        // Parsing stops at the first character that is not part of the number. In "0.8em" the e
        // has no digits after it, so it is no exponent: the value is 0.8 and "em" is left for
        // expect.
        auto [end, code] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (code != std::errc() || value < 0)
            return error("expected a length");
        m_offset += static_cast<std::size_t>(end - rest.data());
        TRY(expect(unit));
        return value;
    }

    // A string literal with the escapes of a JSON string.
    Result<std::string> string_literal() {
        TRY(expect("\""));
        std::string text;
        while (true) {
            if (m_offset >= m_source.size())
                return error("unterminated string");
            char c = m_source[m_offset];
            if (c == '"') {
                ++m_offset;
                break;
            }
            if (c != '\\') {
                // Copies everything up to the next quote or backslash in one go. The current
                // character is neither, so at least one byte is taken; without a closing quote the
                // next turn reports the error.
                auto stop = m_source.find_first_of("\"\\", m_offset);
                if (stop == std::string_view::npos)
                    stop = m_source.size();
                text.append(m_source.substr(m_offset, stop - m_offset));
                m_offset = stop;
                continue;
            }
            if (m_offset + 1 >= m_source.size())
                return error("unterminated string");
            char escaped = m_source[m_offset + 1];
            // The cursor is now past the backslash and the letter. The error paths below step back
            // 2 so that the message points at the backslash.
            m_offset += 2;
            switch (escaped) {
                case '"':
                case '\\':
                case '/':
                    text += escaped;
                    break;
                case 't':
                    text += '\t';
                    break;
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 'b':
                    text += '\b';
                    break;
                case 'f':
                    text += '\f';
                    break;
                case 'u': {
                    auto digits = m_source.substr(m_offset, 4);
                    unsigned value = 0;
                    auto [end, code] =
                        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
                    // substr gives fewer than four characters near the end of the source, and
                    // from_chars stops early at a non-digit, as after "12" in "12G4"; both are
                    // refused. So are the UTF-16 surrogates, which are not characters by
                    // themselves.
                    if (digits.size() != 4 || code != std::errc() || end != digits.data() + 4 ||
                        (value >= 0xD800 && value <= 0xDFFF)) {
                        m_offset -= 2;
                        return error("invalid escape sequence");
                    }
                    append_utf8(text, static_cast<char32_t>(value));
                    m_offset += 4;
                    break;
                }
                default:
                    m_offset -= 2;
                    return error("invalid escape sequence");
            }
        }
        // Raw bytes were copied unchecked above, so the whole text is checked once here.
        if (!is_valid_utf8(text))
            return error("the string is not valid UTF-8");
        return text;
    }

    bool peek(std::string_view text) const { return m_source.substr(m_offset).starts_with(text); }

    // Moves the cursor only on a full match, so alternatives can be tried one after another and a
    // failed expect leaves it at the mismatch.
    bool accept(std::string_view text) {
        if (!peek(text))
            return false;
        m_offset += text.size();
        return true;
    }

    Result<void> expect(std::string_view text) {
        if (!accept(text))
            return error("expected \"" + std::string(text) + "\"");
        return {};
    }

    std::unexpected<Error> error(std::string message) const {
        std::size_t line = 1, column = 1;
        for (std::size_t offset = 0; offset < m_offset && offset < m_source.size(); ++offset) {
            if (m_source[offset] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(m_source[offset]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        return failure(message + " at line " + std::to_string(line) + ", column " +
                       std::to_string(column));
    }

    std::string_view m_source;
    // Never goes past the end of m_source; peek relies on this, because substr throws for a larger
    // offset.
    std::size_t m_offset = 0;
};

}  // namespace

Result<SourceDocument> parse_typst_source(std::string_view source) {
    return Parser(source).document();
}

}  // namespace tamsel::output
