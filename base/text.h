#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Decodes one UTF-8 character at `offset`. Returns the code point and its length in bytes,
// or nothing for an invalid or truncated sequence (overlong forms and surrogates included).
struct DecodedCharacter {
    char32_t code_point;
    std::size_t length;
};
std::optional<DecodedCharacter> decode_utf8(std::string_view text, std::size_t offset);

bool is_valid_utf8(std::string_view text);

// Where the first byte beyond ASCII is at or after `from`, or the text's end; eight bytes are
// looked at together, so long runs of ASCII cost little.
std::size_t end_of_ascii(std::string_view text, std::size_t from);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid
// prefix of a sequence, as the common lossy decoders do).
std::string to_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

// The words of a text: maximal runs of characters without the White_Space property, as
// pieces of the text itself. Invalid bytes count as word characters.
std::vector<std::string_view> split_words(std::string_view text);

// The text without Unicode white space at either end, as a piece of the text.
std::string_view trim(std::string_view text);

// Number of Unicode characters (code points) in valid UTF-8; invalid bytes count as one each.
std::size_t character_count(std::string_view text);

// Where a text splits around its last word, the last run of characters without the
// White_Space property (invalid bytes count as word characters): [0, start) comes before
// it, [start, end) is the word and the rest trailing white space. Both 0 when there is none.
struct WordSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};
WordSpan last_word(std::string_view text);

// Bytes of UTF-16 in the given byte order as UTF-8. A lone surrogate and an odd last byte
// each become U+FFFD; a byte-order mark is kept as U+FEFF.
std::string decode_utf16(std::string_view bytes, bool little_endian);

// Bytes of windows-1252 as UTF-8, as the WHATWG encoding standard maps them: every byte gives
// a character, the five unassigned bytes of 0x80 to 0x9F the C1 controls of the same value.
std::string decode_windows_1252(std::string_view bytes);
// The same for one byte.
char32_t windows_1252_code_point(std::uint8_t byte);

// The value of a hexadecimal digit (0-9, a-f, A-F), or nothing for any other character.
std::optional<unsigned> hex_digit_value(char32_t c);

// The digit of the low four bits of `value`, the reverse of `hex_digit_value`.
enum class HexCase { Lower, Upper };
char hex_digit(unsigned value, HexCase letters = HexCase::Lower);

// Two hexadecimal digits for each byte, high half first: "\x01\xAB" is "01ab".
std::string hex_text(std::string_view bytes, HexCase letters = HexCase::Lower);

// Text as HTML writes it: "&", "<" and ">" as "&amp;", "&lt;" and "&gt;", the no-break
// space as "&nbsp;" (so that it stays visible in the source), and inside an attribute value
// the double quote as "&quot;". NUL is dropped: an HTML parser reads it as nothing.
enum class HtmlContext { Text, Attribute };
void append_html_escaped(std::string& out, std::string_view text,
                         HtmlContext context = HtmlContext::Text);

// A text as messages and warnings quote it for the reader: in double quotes, with the
// quote, the backslash, \t, \r, \n and NUL written as \", \\, \t, \r, \n and \0, and every
// other control character (DEL too) as \u{hex} in lowercase hex digits without leading
// zeros. Other bytes are kept as they are.
std::string debug_quoted(std::string_view text);

// ASCII-only helpers for identifiers, codes and keys.
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace tamsel
