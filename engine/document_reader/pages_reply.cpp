// The host's fast reader of a pages reply, beside the reply's writer and its JSON reader.
#include <optional>

#include "base/text.h"
#include "engine/document_reader/request.h"

namespace tamsel::document_reader {
namespace {

// Parses a pages reply in one pass over the text. Anything it does not expect (a key of
// another name, an escape it would have to think about twice, any fault) hands the text to
// the JSON reader, so the messages and the edge cases stay the JSON reader's.
class PagesReader {
  public:
    explicit PagesReader(std::string_view text) : m_text(text) {}

    // Accepts one array of pages with nothing but whitespace after it. An empty result means the
    // text was not understood here, not that there are no pages: "[]" returns an empty list. Pages
    // gathered before a fault are dropped, so a caller never sees part of a reply.
    std::optional<std::vector<Page>> read() {
        std::vector<Page> pages;
        skip_space();
        if (!take('['))
            return std::nullopt;
        skip_space();
        if (!take(']')) {
            while (true) {
                auto page = read_page();
                if (!page)
                    return std::nullopt;
                pages.push_back(std::move(*page));
                skip_space();
                if (take(']'))
                    break;
                if (!take(','))
                    return std::nullopt;
                // A page must follow a comma, so "[{...},]" fails in the next read_page, which
                // finds "]" where it needs "{".
                skip_space();
            }
        }
        skip_space();
        if (m_offset != m_text.size())
            return std::nullopt;
        return pages;
    }

  private:
    // Consumes the character only on a match. At the end of the text it returns false, so callers
    // need no bounds check of their own.
    bool take(char c) {
        if (m_offset < m_text.size() && m_text[m_offset] == c) {
            ++m_offset;
            return true;
        }
        return false;
    }
    void skip_space() {
        while (m_offset < m_text.size() && (m_text[m_offset] == ' ' || m_text[m_offset] == '\n' ||
                                            m_text[m_offset] == '\r' || m_text[m_offset] == '\t'))
            ++m_offset;
    }

    // Reads one object holding the three known keys in any order, each exactly once. The offset is
    // not restored on failure, because a failure anywhere ends the whole fast pass.
    std::optional<Page> read_page() {
        if (!take('{'))
            return std::nullopt;
        Page page;
        // Slots stand for number, text and machine_read. A repeated key finds its slot taken and
        // falls through to the last branch, which gives up.
        bool seen[3] = {false, false, false};
        skip_space();
        if (take('}'))
            return std::nullopt;
        while (true) {
            skip_space();
            auto key = read_string();
            if (!key)
                return std::nullopt;
            skip_space();
            if (!take(':'))
                return std::nullopt;
            skip_space();
            if (*key == "number" && !seen[0]) {
                seen[0] = true;
                auto number = read_u32();
                if (!number)
                    return std::nullopt;
                page.number = *number;
            } else if (*key == "text" && !seen[1]) {
                seen[1] = true;
                auto text = read_string();
                if (!text)
                    return std::nullopt;
                page.text = std::move(*text);
            } else if (*key == "machine_read" && !seen[2]) {
                seen[2] = true;
                // Only the leading letters are compared here. Something like "truest" is still
                // refused, because the characters left over are neither "}" nor "," when the loop
                // looks for one. The offset never passes the end of the text, so substr cannot
                // throw.
                if (m_text.substr(m_offset).starts_with("true")) {
                    page.machine_read = true;
                    m_offset += 4;
                } else if (m_text.substr(m_offset).starts_with("false")) {
                    m_offset += 5;
                } else {
                    return std::nullopt;
                }
            } else {
                return std::nullopt;
            }
            skip_space();
            if (take('}'))
                break;
            if (!take(','))
                return std::nullopt;
        }
        // An object that closed properly but lacks a key is also left to the JSON reader, so a
        // default value is never passed off as one that was read.
        if (!seen[0] || !seen[1] || !seen[2])
            return std::nullopt;
        return page;
    }

    // Reads plain decimal digits only; a minus sign leaves zero digits and fails.
    std::optional<std::uint32_t> read_u32() {
        std::size_t const start = m_offset;
        std::uint64_t value = 0;
        while (m_offset < m_text.size() && m_text[m_offset] >= '0' && m_text[m_offset] <= '9') {
            value = value * 10 + static_cast<unsigned>(m_text[m_offset] - '0');
            // Tested after every digit, so the value is at most 4294967295 before the next
            // multiplication and cannot overflow 64 bits. 4294967295 is accepted, 4294967296 is
            // not.
            if (value > UINT32_MAX)
                return std::nullopt;
            ++m_offset;
        }
        std::size_t const digits = m_offset - start;
        // JSON forbids leading zeros: "0" passes, "07" does not.
        if (digits == 0 || (digits > 1 && m_text[start] == '0'))
            return std::nullopt;
        // Without this test, "1.0" would stop after the 1 and leave the fraction behind; a number
        // in fraction or exponent form is for the JSON reader to judge.
        if (m_offset < m_text.size() &&
            (m_text[m_offset] == '.' || m_text[m_offset] == 'e' || m_text[m_offset] == 'E'))
            return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }

    // Copies the string in runs of ordinary bytes, each ended by a quote, a backslash or a control
    // character. For a\nb written with an escape, it appends "a", then a line feed, then "b".
    std::optional<std::string> read_string() {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        while (true) {
            std::size_t const run_start = m_offset;
            while (m_offset < m_text.size()) {
                unsigned char const c = static_cast<unsigned char>(m_text[m_offset]);
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                ++m_offset;
            }
            auto const run = m_text.substr(run_start, m_offset - run_start);
            // Checking run by run is enough: the bytes that end a run are ASCII and never occur
            // inside a multi-byte UTF-8 character, so a valid character is not split between runs.
            if (!is_valid_utf8(run))
                return std::nullopt;
            out.append(run);
            if (m_offset >= m_text.size())
                return std::nullopt;
            char const c = m_text[m_offset++];
            if (c == '"')
                return out;
            // A raw control character ends up here, as does a backslash that is the last character
            // of the text.
            if (c != '\\' || m_offset >= m_text.size())
                return std::nullopt;
            char const escape = m_text[m_offset++];
            switch (escape) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    auto first = read_hex4();
                    if (!first)
                        return std::nullopt;
                    char32_t code = *first;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!m_text.substr(m_offset).starts_with("\\u"))
                            return std::nullopt;
                        m_offset += 2;
                        auto second = read_hex4();
                        if (!second || *second < 0xDC00 || *second > 0xDFFF)
                            return std::nullopt;
                        code = 0x10000 + ((code - 0xD800) << 10) + (*second - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return std::nullopt;
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
    }

    // Reads exactly four digits, of either case if hex_digit_value takes both; the length test up
    // front lets the loop index without further checks.
    std::optional<char32_t> read_hex4() {
        if (m_offset + 4 > m_text.size())
            return std::nullopt;
        char32_t value = 0;
        for (int index = 0; index < 4; ++index) {
            auto digit = hex_digit_value(static_cast<unsigned char>(m_text[m_offset++]));
            if (!digit)
                return std::nullopt;
            value = value * 16 + *digit;
        }
        return value;
    }

    // A view, not a copy: the text must outlive the reader. The strings in the returned pages are
    // their own copies.
    std::string_view m_text;
    std::size_t m_offset = 0;
};

}  // namespace

Result<std::vector<Page>> read_pages_reply_stream(std::string_view text) {
    // When the fast pass gives up, the text is read again from its start, so nothing of the first
    // attempt reaches the result or the error message.
    if (auto pages = PagesReader(text).read())
        return std::move(*pages);
    return read_pages_reply(text);
}

}  // namespace tamsel::document_reader
