/*
 * Reads, checks, repairs, splits and escapes byte strings meant to be UTF-8, and converts UTF-16
 * and windows-1252 into it. decode_utf8 is the strict judge of a sequence: validation, repair,
 * trimming, word splitting and counting step through text by the length it returns, and each
 * decides for itself what to do where it returns nothing. append_utf8 goes the other way and
 * serves both converters. No function keeps state between calls. The views from split_words and
 * trim point into the caller's bytes, which must outlive them.
 */
#include "base/text.h"

#include <cstring>

namespace tamsel {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // Takes in the eleven spaces from U+2000 to U+200A. The zero width space U+200B lies
            // just outside, so it counts as part of a word.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::optional<DecodedCharacter> decode_utf8(std::string_view text, std::size_t offset) {
    if (offset >= text.size())
        return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return DecodedCharacter{lead, 1};
    // The lead byte fixes the length, its own share of the bits and the smallest code point that
    // needs that length. C0, C1 and F5 to FF are refused because they could only begin overlong
    // forms or values past U+10FFFF; a continuation byte without a lead is refused in the same
    // branch.
    std::size_t length;
    char32_t code_point;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (offset + length > text.size())
        return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then 0x20AC,
    // the euro sign.
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(i);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, which is below 0x800, ED A0
    // 80 gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000.
    if (code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    return DecodedCharacter{code_point, length};
}

std::size_t end_of_ascii(std::string_view text, std::size_t from) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    // The copy into a word works at any alignment, and byte order does not matter because the mask
    // only asks whether some byte has its top bit set. On a hit the loop stops before that word,
    // and the byte loop below finds the exact place; it also covers a tail shorter than eight
    // bytes.
    while (from + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + from, sizeof word);
        if (word & high_bits)
            break;
        from += 8;
    }
    while (from < text.size() && static_cast<unsigned char>(text[from]) < 0x80)
        ++from;
    return from;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        offset = end_of_ascii(text, offset);
        if (offset == text.size())
            break;
        // The skip above leaves the offset on a byte of 0x80 or more, so only longer sequences are
        // decoded here.
        auto decoded = decode_utf8(text, offset);
        if (!decoded)
            return false;
        offset += decoded->length;
    }
    return true;
}

namespace {

// Length of the longest prefix at `offset` that could still begin a valid sequence, at
// least 1. Each such maximal invalid prefix becomes one U+FFFD.
std::size_t invalid_prefix_length(std::string_view text, std::size_t offset) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = at(offset);
    std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 1;
    // The lead byte is taken whatever it is, so the caller moves forward even on a byte that can
    // begin nothing.
    std::size_t taken = 1;
    for (; taken < length && offset + taken < text.size(); ++taken) {
        unsigned char next = at(offset + taken);
        unsigned char low = 0x80, high = 0xBF;
        // Only the second byte has narrower bounds: they shut out overlong forms (E0, F0),
        // surrogates (ED) and values past U+10FFFF (F4). So ED A0 80 stops after one byte and ends
        // as three replacements, while a cut-off E2 82 is taken whole and ends as one.
        if (taken == 1) {
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        }
        if (next < low || next > high)
            break;
    }
    return taken;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    // Enough for valid text. A single bad byte grows to the three bytes of U+FFFD, so damaged
    // input may make the string grow again.
    out.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[offset]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++offset;
            continue;
        }
        if (auto decoded = decode_utf8(bytes, offset)) {
            out.append(bytes.substr(offset, decoded->length));
            offset += decoded->length;
            continue;
        }
        out.append("\xEF\xBF\xBD");
        offset += invalid_prefix_length(bytes, offset);
    }
    return out;
}

// Does not check its argument: the caller must pass a code point up to 0x10FFFF that is not a
// surrogate, or the bytes written are not valid UTF-8. decode_utf16 replaces lone surrogates
// before calling for this reason.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

// Length of the white-space character at `offset`, or 0 when there is none.
std::size_t white_space_length(std::string_view text, std::size_t offset) {
    // Reads without a bounds check, so the offset must lie inside the text. An invalid sequence
    // gives 0, as a character that is not white space does.
    unsigned char c = static_cast<unsigned char>(text[offset]);
    if (c < 0x80)
        return is_white_space(c) ? 1 : 0;
    auto decoded = decode_utf8(text, offset);
    return decoded && is_white_space(decoded->code_point) ? decoded->length : 0;
}

// Steps a single byte past anything invalid, so a cut-off E2 82 counts as two characters here,
// although to_valid_utf8 replaces it with one.
std::size_t character_length(std::string_view text, std::size_t offset) {
    auto decoded = decode_utf8(text, offset);
    return decoded ? decoded->length : 1;
}

}  // namespace

namespace {

// ASCII white space: tab, line feed, vertical tab, form feed, carriage return and space.
inline bool is_ascii_white_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t offset = 0;
    // npos means that no word is open; otherwise this is the byte where the current word began.
    std::size_t word_start = std::string_view::npos;
    while (offset < text.size()) {
        // Most text is ASCII: decide those bytes here without decoding.
        unsigned char c = static_cast<unsigned char>(text[offset]);
        if (c < 0x80) {
            if (is_ascii_white_space(c)) {
                if (word_start != std::string_view::npos) {
                    words.push_back(text.substr(word_start, offset - word_start));
                    word_start = std::string_view::npos;
                }
            } else if (word_start == std::string_view::npos) {
                word_start = offset;
            }
            ++offset;
            continue;
        }
        // A wide space such as U+3000 closes the open word and is skipped by its whole length of
        // three bytes, so none of its bytes reach a word.
        if (std::size_t space = white_space_length(text, offset)) {
            if (word_start != std::string_view::npos) {
                words.push_back(text.substr(word_start, offset - word_start));
                word_start = std::string_view::npos;
            }
            offset += space;
        } else {
            if (word_start == std::string_view::npos)
                word_start = offset;
            offset += character_length(text, offset);
        }
    }
    // Text that does not end in white space leaves its last word open, and it runs to the end.
    if (word_start != std::string_view::npos)
        words.push_back(text.substr(word_start));
    return words;
}

std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t space = white_space_length(text, start);
        if (!space)
            break;
        start += space;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last character.
        std::size_t last = end - 1;
        // Goes back over continuation bytes, at most three of them because a character has at most
        // four bytes, and not past the start already found.
        while (last > start && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80 &&
               end - last < 4)
            --last;
        std::size_t space = white_space_length(text, last);
        // The white space must also end exactly at the current end. In the bytes 'a' C2 A0 80 the
        // step back finds the no-break space C2 A0, but it ends one byte early, so the stray 80
        // and all before it are kept.
        if (!space || last + space != end)
            break;
        end = last;
    }
    return text.substr(start, end - start);
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < text.size(); offset += character_length(text, offset))
        ++count;
    return count;
}

// Bytes of 0x80 and above fall outside the range whether char is signed or not, so longer UTF-8
// characters come through unchanged.
std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ascii_uppercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Changing the case of ASCII letters keeps the length, so texts of different sizes cannot be
    // equal.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    // An empty prefix matches any text, the empty one included.
    return text.size() >= prefix.size() &&
           equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

WordSpan last_word(std::string_view text) {
    WordSpan word;
    std::size_t after_space = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        auto const decoded = decode_utf8(text, offset);
        std::size_t const length = decoded ? decoded->length : 1;
        if (decoded && is_white_space(decoded->code_point)) {
            // White space only moves the place where a next word would start; the span changes at
            // the next word character. Trailing white space therefore leaves it alone: "ab cd "
            // gives start 3 and end 5.
            after_space = offset + length;
        } else {
            word.start = after_space;
            word.end = offset + length;
        }
        offset += length;
    }
    return word;
}

namespace {

// Bytes 0x80 to 0x9F of windows-1252; every other byte is its own code point.
constexpr char16_t windows_1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string decode_utf16(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit_at = [&](std::size_t index) -> char32_t {
        auto const first = static_cast<std::uint8_t>(bytes[index]);
        auto const second = static_cast<std::uint8_t>(bytes[index + 1]);
        // The bytes AC 20 in little-endian order and 20 AC in big-endian order both give 0x20AC.
        return little_endian ? char32_t(first | second << 8) : char32_t(first << 8 | second);
    };
    std::size_t index = 0;
    for (; index + 1 < bytes.size(); index += 2) {
        char32_t const unit = unit_at(index);
        // A pair needs four bytes, so the last of them must be inside the text before the second
        // unit is read.
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 3 < bytes.size()) {
            char32_t const low = unit_at(index + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The extra step of
                // two below, with the loop's own, passes the whole pair.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                index += 2;
                continue;
            }
        }
        // After a high surrogate without its partner only that unit is replaced; the unit after it
        // is read again in its own right and not lost.
        append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : unit);
    }
    if (index < bytes.size())
        append_utf8(out, 0xFFFD);  // an odd last byte
    return out;
}

char32_t windows_1252_code_point(std::uint8_t byte) {
    // Byte 0x80 takes entry 0, U+20AC, while 0xE9 lies past the table and stays U+00E9.
    return byte >= 0x80 && byte < 0xA0 ? char32_t(windows_1252_high[byte - 0x80]) : char32_t(byte);
}

std::string decode_windows_1252(std::string_view bytes) {
    std::string out;
    // A starting guess: bytes from 0x80 up become two or three bytes, and the string grows further
    // when it must.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char const byte : bytes)
        append_utf8(out, windows_1252_code_point(static_cast<std::uint8_t>(byte)));
    return out;
}

// Takes a whole code point, so digits outside ASCII, such as the fullwidth U+FF11, give nothing.
std::optional<unsigned> hex_digit_value(char32_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

char hex_digit(unsigned value, HexCase letters) {
    static constexpr char lower[] = "0123456789abcdef";
    static constexpr char upper[] = "0123456789ABCDEF";
    // The mask lets a caller pass a whole byte and get its low digit, as hex_text does.
    return (letters == HexCase::Lower ? lower : upper)[value & 0xF];
}

std::string hex_text(std::string_view bytes, HexCase letters) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char const c : bytes) {
        auto const byte = static_cast<unsigned char>(c);
        out += hex_digit(byte >> 4, letters);
        out += hex_digit(byte, letters);
    }
    return out;
}

void append_html_escaped(std::string& out, std::string_view text, HtmlContext context) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        char const c = text[index];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                // The single quote passes through as it is, so an attribute value written with
                // this must stand in double quotes.
                out += context == HtmlContext::Attribute ? "&quot;" : "\"";
                break;
            case '\0':
                break;
            default:
                // The no-break space is C2 A0 in UTF-8, and the extra step skips its second byte.
                // C2 before any other byte belongs to a different character and is copied.
                if (c == '\xC2' && index + 1 < text.size() && text[index + 1] == '\xA0') {
                    out += "&nbsp;";
                    ++index;
                } else {
                    out += c;
                }
        }
    }
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char const c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters below; as unsigned values they are copied.
        auto const byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u{";
                    if (byte >= 0x10)
                        out += hex_digit(byte >> 4);
                    out += hex_digit(byte);
                    out += '}';
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace tamsel
