/*
 * Turns the bytes of a saved web page into a tree of parts and undoes the encodings of a part on
 * request. parse_mime_message checks the first line, then parse_part reads the headers, takes
 * type, charset and boundary from them and calls itself on each piece that split_multipart cuts
 * out. Decoding is separate and has two steps in a fixed order: decode_transfer_encoding turns a
 * part's body into raw bytes, and decode_charset turns such bytes into UTF-8 by way of a constant
 * label table, with ICU for the encodings that have no decoder of their own.
 */
#include "engine/document_reader/mime_message.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>

#include "base/base64.h"
#include "base/text.h"
#include "engine/document_reader/text_utilities.h"

namespace tamsel::document_reader {
namespace {

// One header after unfolding, with both halves trimmed. Repeated names stay as separate entries in
// file order, which lets parse_part take the first of each; the lower-case name lets it compare
// with plain equality.
struct Header {
    std::string name;  // lower case
    std::string value;
};

// Compares with four fixed characters, so the result does not depend on the locale and bytes above
// 0x7F, negative where char is signed, can be passed as they are.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result is a view into the same buffer as the argument, so it lives only as long as that
// buffer. Text of nothing but white space gives an empty view.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The next line without its line end; `rest` moves past the line end.
std::string_view take_line(std::string_view& rest) {
    auto const end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line end takes everything, which leaves `rest` empty and ends the loop
    // in read_headers. Otherwise the line feed is consumed too, hence the + 1.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Reads the header section, unfolding continued lines; `rest` is left at the body.
std::vector<Header> read_headers(std::string_view& rest) {
    std::vector<Header> headers;
    while (!rest.empty()) {
        std::string_view const line = take_line(rest);
        // The blank line that ends the headers also arrives empty when it was CR LF, since
        // take_line strips both. It is already consumed here, so `rest` starts at the first byte
        // of the body.
        if (line.empty())
            break;
        // White space at the start marks a continuation and has to be tested before the colon
        // search: a folded value such as " boundary=a:b" would otherwise be read as a new header.
        if ((line.front() == ' ' || line.front() == '\t')) {
            // A continuation before the first header has nothing to extend and is dropped; back()
            // on the empty list would be undefined.
            if (!headers.empty()) {
                // The fold becomes one space however far the line was indented:
                // "multipart/related;" followed by a tab and "boundary=x" gives
                // "multipart/related; boundary=x".
                headers.back().value += ' ';
                headers.back().value += trim_ascii(line);
            }
            continue;
        }
        auto const colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;  // not a header; readers pass over such lines
        headers.push_back({ascii_lowercase(trim_ascii(line.substr(0, colon))),
                           std::string(trim_ascii(line.substr(colon + 1)))});
    }
    return headers;
}

// An empty string means that the parameter was absent or empty. Type and charset are lowered,
// while the boundary keeps its case because split_multipart compares it byte for byte.
struct ContentType {
    std::string media_type;
    std::string charset;
    std::string boundary;
};

// "type/subtype; name=value; name="quoted value"".
ContentType parse_content_type(std::string_view value) {
    ContentType type;
    auto const semicolon = value.find(';');
    // Without a semicolon `semicolon` is npos, and substr(0, npos) takes the whole value as the
    // type.
    type.media_type = ascii_lowercase(trim_ascii(value.substr(0, semicolon)));
    std::string_view rest =
        semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
    while (!rest.empty()) {
        auto const equals = rest.find('=');
        // What is left has no "=", so it holds no further parameter. Leaving the loop keeps what
        // was read so far instead of failing.
        if (equals == std::string_view::npos)
            break;
        std::string const name = ascii_lowercase(trim_ascii(rest.substr(0, equals)));
        rest.remove_prefix(equals + 1);
        while (!rest.empty() && is_space(rest.front()))
            rest.remove_prefix(1);
        std::string parameter;
        // A quoted value is scanned to its closing quote rather than to the next semicolon, so
        // boundary="a;b" gives a;b.
        if (!rest.empty() && rest.front() == '"') {
            std::size_t index = 1;
            for (; index < rest.size() && rest[index] != '"'; ++index) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value. A backslash at the very end has no successor and is kept itself.
                if (rest[index] == '\\' && index + 1 < rest.size())
                    ++index;
                parameter += rest[index];
            }
            // index + 1 also steps over the closing quote. When the quote is missing, index equals
            // rest.size(), and the minimum keeps remove_prefix within the view.
            rest.remove_prefix(std::min(rest.size(), index + 1));
            auto const next = rest.find(';');
            rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
        } else {
            auto const next = rest.find(';');
            parameter = std::string(trim_ascii(rest.substr(0, next)));
            rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
        }
        // The first value that is not empty wins, so a repeated parameter cannot replace one
        // already read.
        if (name == "charset" && type.charset.empty())
            type.charset = ascii_lowercase(parameter);
        else if (name == "boundary" && type.boundary.empty())
            type.boundary = parameter;
    }
    return type;
}

// The bodies between the boundary lines of a multipart body, without the preamble and the
// epilogue. The line end before a boundary line belongs to the boundary.
std::vector<std::string_view> split_multipart(std::string_view body, std::string const& boundary) {
    // With boundary "b" and the body "--b", CR LF, "Hi", CR LF, "--b--", the part starts at 5 and
    // the closing line at 9. Dropping the line feed at 8 and the carriage return at 7 leaves two
    // bytes, "Hi".
    std::string const delimiter = "--" + boundary;
    std::vector<std::string_view> bodies;
    std::size_t start = std::string_view::npos;  // start of the current part
    std::size_t line = 0;
    // A body that ends in a line feed gets one more pass with `line` equal to its size; find then
    // gives npos, `end` is clamped to the size, and the check at the bottom leaves the loop.
    while (line <= body.size()) {
        std::size_t const end = std::min(body.find('\n', line), body.size());
        std::string_view text = body.substr(line, end - line);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (text.starts_with(delimiter)) {
            // Only white space or "--" may follow the delimiter. With boundary "b", the line
            // "--bc" leaves the tail "c" and stays content, so an inner boundary that merely
            // begins with the outer one does not split the outer part.
            std::string_view const tail = trim_ascii(text.substr(delimiter.size()));
            bool const closing = tail.starts_with("--");
            if (tail.empty() || closing) {
                // `start` is unset until the first boundary line, which therefore only opens a
                // part; each later one closes the part before it.
                if (start != std::string_view::npos) {
                    std::size_t part_end = line;
                    // At most one line end is removed, so blank lines that belong to the part
                    // survive. The comparison with `start` protects an empty part, where two
                    // boundary lines are adjacent and the line end before the second belongs to
                    // the first.
                    if (part_end > start && body[part_end - 1] == '\n')
                        --part_end;
                    if (part_end > start && body[part_end - 1] == '\r')
                        --part_end;
                    bodies.push_back(body.substr(start, part_end - start));
                }
                if (closing)
                    return bodies;
                // When the boundary line is the last one and has no line end, `start` lands on the
                // body's size, and the check after the loop then adds no part.
                start = end + 1 <= body.size() ? end + 1 : body.size();
            }
        }
        if (end >= body.size())
            break;
        line = end + 1;
    }
    // A part without its closing boundary runs to the end of the message.
    if (start != std::string_view::npos && start < body.size())
        bodies.push_back(body.substr(start));
    return bodies;
}

// Builds one part and, for a multipart type, its subparts by recursion. A failure in a nested part
// fails the whole message. Without a Content-Type header the part keeps the defaults of MimePart.
Result<MimePart> parse_part(std::string_view bytes, std::size_t depth) {
    MimePart part;
    // The message itself has depth 0, so depths 0 to 63 are parsed and a part at 64 comes back
    // with only the flag set. This is not a failure: the parents still succeed, and a caller has
    // to look for the flag in the tree. It also bounds the recursion on nested input.
    if (depth > mime_depth_limit) {
        part.too_deep = true;
        return part;
    }
    std::string_view rest = bytes;
    auto const headers = read_headers(rest);
    part.body = rest;
    bool have_type = false, have_encoding = false;
    std::string boundary;
    for (auto const& header : headers) {
        // The flag is set even if the header turns out to hold nothing useful, so a second
        // Content-Type is ignored and type, charset and boundary come from the same header.
        if (header.name == "content-type" && !have_type) {
            have_type = true;
            auto type = parse_content_type(header.value);
            if (!type.media_type.empty())
                part.media_type = type.media_type;
            if (!type.charset.empty()) {
                part.charset = type.charset;
                part.charset_given = true;
            }
            boundary = type.boundary;
        } else if (header.name == "content-transfer-encoding" && !have_encoding) {
            have_encoding = true;
            part.transfer_encoding = ascii_lowercase(trim_ascii(header.value));
        }
    }
    if (part.media_type.starts_with("multipart/")) {
        // An empty boundary would make the delimiter a bare "--", and ordinary lines of dashes
        // would then cut the body.
        if (boundary.empty())
            return failure("Multipart part has no boundary");
        for (auto const body : split_multipart(part.body, boundary))
            part.parts.push_back(TRY(parse_part(body, depth + 1)));
    }
    return part;
}

// Cannot fail, and the output is never longer than the input, because each step writes at most one
// byte for one or more bytes read.
std::string decode_quoted_printable(std::string_view body) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(body.size());
    for (std::size_t index = 0; index < body.size(); ++index) {
        char const c = body[index];
        if (c != '=') {
            out += c;
            continue;
        }
        // A "=" at the end of a line joins it to the next, and both characters vanish. The loop's
        // own increment skips the last character of an escape, so index moves by one less than its
        // length here and below.
        if (index + 1 < body.size() && body[index + 1] == '\n') {
            ++index;  // soft line break
        } else if (index + 2 < body.size() && body[index + 1] == '\r' && body[index + 2] == '\n') {
            index += 2;
        } else if (index + 2 < body.size() && hex(body[index + 1]) >= 0 &&
                   hex(body[index + 2]) >= 0) {
            // For "=3D" this is 3 * 16 + 13 = 61, the "=" sign itself. Digits in lower case are
            // taken too.
            out += static_cast<char>(hex(body[index + 1]) * 16 + hex(body[index + 2]));
            index += 2;
        } else {
            // Only the "=" is written; the characters after it go through the loop as usual, so
            // "=G1" comes out as "=G1".
            out += c;  // a malformed escape passes unchanged
        }
    }
    return out;
}

// Labels of the WHATWG encoding list and the converter that decodes each, for the encodings
// that saved pages carry.
struct Label {
    std::string_view label;
    std::string_view encoding;
};
// Labels must be in lower case, since decode_charset lowers its key and compares exactly. The
// second name must be one that decode_charset handles itself or that ICU can open, directly or
// through icu_name; otherwise the text ends up read as windows-1252.
constexpr Label labels[] = {
    {"unicode-1-1-utf-8", "utf-8"},
    {"unicode11utf8", "utf-8"},
    {"unicode20utf8", "utf-8"},
    {"utf-8", "utf-8"},
    {"utf8", "utf-8"},
    {"x-unicode20utf8", "utf-8"},
    {"866", "ibm866"},
    {"cp866", "ibm866"},
    {"csibm866", "ibm866"},
    {"ibm866", "ibm866"},
    {"csisolatin2", "iso-8859-2"},
    {"iso-8859-2", "iso-8859-2"},
    {"iso-ir-101", "iso-8859-2"},
    {"iso8859-2", "iso-8859-2"},
    {"iso88592", "iso-8859-2"},
    {"iso_8859-2", "iso-8859-2"},
    {"l2", "iso-8859-2"},
    {"latin2", "iso-8859-2"},
    {"csisolatin3", "iso-8859-3"},
    {"iso-8859-3", "iso-8859-3"},
    {"iso8859-3", "iso-8859-3"},
    {"iso88593", "iso-8859-3"},
    {"l3", "iso-8859-3"},
    {"latin3", "iso-8859-3"},
    {"csisolatin4", "iso-8859-4"},
    {"iso-8859-4", "iso-8859-4"},
    {"iso8859-4", "iso-8859-4"},
    {"iso88594", "iso-8859-4"},
    {"l4", "iso-8859-4"},
    {"latin4", "iso-8859-4"},
    {"csisolatincyrillic", "iso-8859-5"},
    {"cyrillic", "iso-8859-5"},
    {"iso-8859-5", "iso-8859-5"},
    {"iso8859-5", "iso-8859-5"},
    {"iso88595", "iso-8859-5"},
    {"arabic", "iso-8859-6"},
    {"iso-8859-6", "iso-8859-6"},
    {"iso8859-6", "iso-8859-6"},
    {"iso88596", "iso-8859-6"},
    {"greek", "iso-8859-7"},
    {"greek8", "iso-8859-7"},
    {"iso-8859-7", "iso-8859-7"},
    {"iso8859-7", "iso-8859-7"},
    {"iso88597", "iso-8859-7"},
    {"hebrew", "iso-8859-8"},
    {"iso-8859-8", "iso-8859-8"},
    {"iso8859-8", "iso-8859-8"},
    {"iso88598", "iso-8859-8"},
    {"visual", "iso-8859-8"},
    {"iso-8859-8-i", "iso-8859-8"},
    {"logical", "iso-8859-8"},
    {"iso-8859-10", "iso-8859-10"},
    {"latin6", "iso-8859-10"},
    {"l6", "iso-8859-10"},
    {"iso-8859-13", "iso-8859-13"},
    {"iso-8859-14", "iso-8859-14"},
    {"iso-8859-15", "iso-8859-15"},
    {"iso8859-15", "iso-8859-15"},
    {"iso885915", "iso-8859-15"},
    {"l9", "iso-8859-15"},
    {"iso-8859-16", "iso-8859-16"},
    {"cskoi8r", "koi8-r"},
    {"koi", "koi8-r"},
    {"koi8", "koi8-r"},
    {"koi8-r", "koi8-r"},
    {"koi8_r", "koi8-r"},
    {"koi8-ru", "koi8-u"},
    {"koi8-u", "koi8-u"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "gb18030"},
    {"gb2312", "gb18030"},
    {"gbk", "gb18030"},
    {"gb18030", "gb18030"},
    {"x-gbk", "gb18030"},
    {"big5", "big5"},
    {"big5-hkscs", "big5"},
    {"x-x-big5", "big5"},
    {"euc-jp", "euc-jp"},
    {"x-euc-jp", "euc-jp"},
    {"iso-2022-jp", "iso-2022-jp"},
    {"ms932", "shift_jis"},
    {"shift_jis", "shift_jis"},
    {"shift-jis", "shift_jis"},
    {"sjis", "shift_jis"},
    {"windows-31j", "shift_jis"},
    {"euc-kr", "euc-kr"},
    {"ks_c_5601-1987", "euc-kr"},
    {"windows-949", "euc-kr"},
    {"unicodefffe", "utf-16be"},
    {"utf-16be", "utf-16be"},
    {"csunicode", "utf-16le"},
    {"iso-10646-ucs-2", "utf-16le"},
    {"ucs-2", "utf-16le"},
    {"unicode", "utf-16le"},
    {"unicodefeff", "utf-16le"},
    {"utf-16", "utf-16le"},
    {"utf-16le", "utf-16le"},
};

// ICU's names for the encodings that are not decoded by hand.
std::string_view icu_name(std::string_view encoding) {
    if (encoding == "ibm866")
        return "ibm-866_P100-1995";
    if (encoding == "koi8-r")
        return "KOI8-R";
    if (encoding == "koi8-u")
        return "KOI8-U";
    if (encoding == "macintosh")
        return "macos-0_2-10.2";
    if (encoding == "x-mac-cyrillic")
        return "macos-7_3-10.2";
    if (encoding == "big5")
        return "Big5-HKSCS";
    if (encoding == "euc-kr")
        return "windows-949";
    if (encoding == "shift_jis")
        return "ibm-943_P15A-2003";
    if (encoding == "euc-jp")
        return "ibm-33722_P12A_P12A-2009_U2";
    return encoding;  // ISO-8859-n, windows-125n, windows-874, gb18030, iso-2022-jp
}

// Converts to UTF-16 with ICU and hands that to decode_utf16, the same path that the UTF-16 labels
// take. When ICU cannot open the converter or reports an error, the bytes are read as
// windows-1252, so the caller gets text in every case.
std::string decode_with_icu(std::string_view bytes, std::string_view encoding) {
    UErrorCode status = U_ZERO_ERROR;
    // ucnv_open needs a string that ends in NUL, which a string_view does not promise, hence the
    // temporary string; it lives until the call returns.
    UConverter* converter = ucnv_open(std::string(icu_name(encoding)).c_str(), &status);
    if (U_FAILURE(status))
        return decode_windows_1252(bytes);
    // Two units for each byte, plus a little for short input. Should that not be enough, ICU
    // reports an overflow as a failure and the fallback below applies.
    std::u16string units(bytes.size() * 2 + 16, u'\0');
    int32_t const length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(units.data()),
                                         static_cast<int32_t>(units.size()), bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    // Closed before the status is looked at, so the converter is released on both paths.
    ucnv_close(converter);
    if (U_FAILURE(status))
        return decode_windows_1252(bytes);
    units.resize(static_cast<std::size_t>(length));
    std::string little_endian;
    little_endian.reserve(units.size() * 2);
    for (char16_t const unit : units) {
        // The low byte goes first whatever the machine's own byte order, to match the `true`
        // passed below: U+0416 becomes 0x16, 0x04.
        little_endian += static_cast<char>(unit & 0xFF);
        little_endian += static_cast<char>(unit >> 8);
    }
    return decode_utf16(little_endian, true);
}

}  // namespace

// Only the first line is tested, and more strictly than read_headers does it: a space or tab
// before the colon is refused, so "Hello world: x" fails. Empty input and a leading blank line
// have no colon and fail too.
Result<MimePart> parse_mime_message(std::string_view bytes) {
    // take_line moves the view it is given, so the test works on a copy and parse_part still sees
    // the first line.
    std::string_view probe = bytes;
    std::string_view const first = take_line(probe);
    auto const colon = first.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        std::any_of(first.begin(), first.begin() + colon,
                    [](char c) { return c == ' ' || c == '\t'; }))
        return failure("Saved page is not a MIME message");
    return parse_part(bytes, 0);
}

// The comparisons are exact and rely on parse_part having lowered and trimmed the encoding. Names
// such as "7bit" or "8bit" match neither branch and give a copy of the body.
Result<std::string> decode_transfer_encoding(MimePart const& part) {
    if (part.transfer_encoding == "base64") {
        std::string compact;
        compact.reserve(part.body.size());
        // Encoded bodies are broken into lines, and those breaks have to go before decode_base64
        // sees the text. Form feed and vertical tab are dropped here as well, which is_space does
        // not cover.
        for (char const c : part.body)
            if (!is_space(c) && c != '\f' && c != '\v')
                compact += c;
        return decode_base64(compact);
    }
    if (part.transfer_encoding == "quoted-printable")
        return decode_quoted_printable(part.body);
    return std::string(part.body);
}

std::string decode_charset(std::string_view bytes, std::string_view label) {
    // Labels come from page data in any case and with stray blanks: " UTF-8 " is looked up as
    // "utf-8".
    std::string const key = ascii_lowercase(trim_ascii(label));
    auto const found = std::find_if(std::begin(labels), std::end(labels),
                                    [&](Label const& entry) { return entry.label == key; });
    if (found == std::end(labels)) {
        std::string out;
        out.reserve(bytes.size());
        for (char const c : bytes) {
            // The replacement is made for each byte, not for each character, so a letter stored as
            // 0xD0 0x96 becomes two U+FFFD.
            if (static_cast<unsigned char>(c) < 0x80)
                out += c;
            else
                out += "\xEF\xBF\xBD";
        }
        return out;
    }
    std::string_view const encoding = found->encoding;
    // The byte order mark is cut off first so that it does not appear as a character at the start
    // of the text.
    if (encoding == "utf-8")
        return to_valid_utf8(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
    if (encoding == "windows-1252")
        return decode_windows_1252(bytes);
    if (encoding == "utf-16le")
        return decode_utf16(bytes, true);
    if (encoding == "utf-16be")
        return decode_utf16(bytes, false);
    return decode_with_icu(bytes, encoding);
}

}  // namespace tamsel::document_reader
