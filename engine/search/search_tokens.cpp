/*
 * Turns text into the tokens that the index stores. Text is lower-cased, decomposed and, unless
 * the exact form is wanted, stripped of its marks; it is then cut into runs of letters, digits and
 * marks. Each token is written as hex digits so that the full-text table sees a plain ASCII word.
 * Strong's numbers are brought to one spelling separately and go through the same hex encoding.
 * ASCII input takes shortcuts that avoid ICU.
 */
#include "engine/search/search_tokens.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "base/text.h"

namespace tamsel {

namespace {

// Reading the bytes as unsigned matters: where char is signed, bytes from 0x80 up would be
// negative and pass the test. An empty text counts as ASCII.
bool is_ascii(std::string_view text) {
    for (unsigned char byte : text)
        if (byte >= 0x80)
            return false;
    return true;
}

bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::u16string to_utf16(std::string_view text) {
    // UTF-8 never needs more UTF-16 units than it has bytes, so this size is enough, with one unit
    // over for the terminator.
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Malformed sequences become U+FFFD instead of failing the whole text.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                         &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Full case mappings can lengthen a text (one character to three at most), so a second try
// with the size ICU asks for always fits.
template <typename Map>
std::u16string map_case(std::u16string const& text, Map map) {
    std::u16string out(text.size() + 4, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        // The empty locale name selects ICU's root rules, so the result does not vary with the
        // user's language, as it would for the Turkish dotted and dotless i.
        int32_t length = map(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                             reinterpret_cast<UChar const*>(text.data()),
                             static_cast<int32_t>(text.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU still reports the full length needed, which sizes the second
            // attempt.
            out.assign(static_cast<std::size_t>(length) + 1, u'\0');
            continue;
        }
        out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
        return out;
    }
    return {};
}

bool is_mark(char32_t code_point) {
    return (U_GET_GC_MASK(static_cast<UChar32>(code_point)) & U_GC_M_MASK) != 0;
}

// Lower-casing a Greek capital sigma gives the final form at the end of a word and the ordinary
// one elsewhere. Both are written as the ordinary one, in exact text as well.
constexpr char32_t final_sigma = U'\u03C2';
constexpr char32_t sigma = U'\u03C3';

}  // namespace

std::string normalize_search_text(std::string_view text, bool exact) {
    // Plain ASCII needs only lower-casing: it has no marks and NFD leaves it alone.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Lower-casing comes first because it can itself produce marks; decomposition then splits
    // accented letters so that marks can be dropped one by one. A capital E with acute becomes "e"
    // plus U+0301: the exact form keeps both, the folded form just the "e".
    auto lower = map_case(to_utf16(text), u_strToLower);
    UErrorCode status = U_ZERO_ERROR;
    auto const* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed;
    if (U_SUCCESS(status)) {
        decomposed =
            nfd->normalize(icu::UnicodeString(false, reinterpret_cast<UChar const*>(lower.data()),
                                              static_cast<int32_t>(lower.size())),
                           status);
    }
    // If normalisation fails, the lower-cased text is used as it is, and precomposed letters then
    // keep their accents even in the folded form.
    if (U_FAILURE(status))
        decomposed.setTo(reinterpret_cast<UChar const*>(lower.data()),
                         static_cast<int32_t>(lower.size()));
    std::string out;
    out.reserve(text.size() + 8);
    for (int32_t index = 0; index < decomposed.length();) {
        char32_t code_point = static_cast<char32_t>(decomposed.char32At(index));
        // Steps by whole code points, so a surrogate pair advances two units.
        index = decomposed.moveIndex32(index, 1);
        if (!exact && is_mark(code_point))
            continue;
        append_utf8(out, code_point == final_sigma ? sigma : code_point);
    }
    return out;
}

// Marks are included because exact text still carries them: without them a combining accent would
// split its word in two.
bool is_search_token_char(char32_t code_point) {
    auto const c = static_cast<UChar32>(code_point);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(c) & (U_GC_N_MASK | U_GC_M_MASK)) != 0;
}

// Tokens keep their order and repeats. Anything that is no token character separates, so "Don't
// go" gives "don", "t" and "go".
std::vector<std::string> search_tokens(std::string_view text, bool exact) {
    std::string const normalized = normalize_search_text(text, exact);
    std::vector<std::string> tokens;
    std::string current;
    auto flush = [&] {
        if (!current.empty())
            tokens.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before reuse.
        current.clear();
    };
    for (std::size_t offset = 0; offset < normalized.size();) {
        unsigned char byte = static_cast<unsigned char>(normalized[offset]);
        if (byte < 0x80) {
            if (is_ascii_alphanumeric(static_cast<char>(byte)))
                current.push_back(static_cast<char>(byte));
            else
                flush();
            ++offset;
            continue;
        }
        // The normalised text is valid UTF-8: it was written by append_utf8.
        auto decoded = decode_utf8(normalized, offset);
        // A byte that does not decode counts as a one-byte separator, which keeps the loop moving.
        std::size_t length = decoded ? decoded->length : 1;
        if (decoded && is_search_token_char(decoded->code_point))
            current.append(normalized, offset, length);
        else
            flush();
        offset += length;
    }
    // The last token has no separator after it, so it is pushed here.
    flush();
    return tokens;
}

std::string hex_token(std::string_view token) {
    std::string out;
    out.reserve(1 + 2 * token.size());
    append_hex_token(out, token);
    return out;
}

// Appends "x" and two lower-case hex digits per byte, after a space if `out` already holds
// something, so repeated calls build a list of words: "ab" becomes "x6162". FTS5's default
// tokenizer keeps such a word whole and unchanged, whatever script the token was in.
void append_hex_token(std::string& out, std::string_view token) {
    static constexpr char digits[] = "0123456789abcdef";
    if (!out.empty())
        out.push_back(' ');
    out.push_back('x');
    for (char const c : token) {
        // As a signed char, a byte such as 0xC3 could give a negative index into the digits;
        // unsigned, it gives "c3".
        auto const byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xF]);
    }
}

// The quotes make the token an FTS5 string. It holds only "x" and hex digits, so nothing inside
// needs escaping.
std::string quoted_hex_token(std::string_view token) {
    return '"' + hex_token(token) + '"';
}

// Accepts G or H in either case followed by digits alone, and drops leading zeros: "g0025" becomes
// "G25", while "G" and "G25a" give nothing.
std::optional<std::string> normalize_strong_number(std::string_view text) {
    std::string upper;
    if (is_ascii(text)) {
        upper.assign(text);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    } else {
        auto mapped = map_case(to_utf16(text), u_strToUpper);
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        // One UTF-16 unit takes at most three bytes in UTF-8, so this buffer cannot be too small.
        upper.assign(mapped.size() * 3 + 1, '\0');
        u_strToUTF8(upper.data(), static_cast<int32_t>(upper.size()), &length,
                    reinterpret_cast<UChar const*>(mapped.data()),
                    static_cast<int32_t>(mapped.size()), &status);
        if (U_FAILURE(status))
            return std::nullopt;
        upper.resize(static_cast<std::size_t>(length));
    }
    if (upper.size() < 2 || (upper[0] != 'G' && upper[0] != 'H'))
        return std::nullopt;
    for (std::size_t index = 1; index < upper.size(); ++index)
        if (upper[index] < '0' || upper[index] > '9')
            return std::nullopt;
    auto first_digit = upper.find_first_not_of('0', 1);
    return upper.substr(0, 1) + (first_digit == std::string::npos ? "" : upper.substr(first_digit));
}

}  // namespace tamsel
