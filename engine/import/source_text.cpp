#include "engine/import/source_text.h"

#include <unicode/ucnv.h>

#include <array>
#include <cerrno>
#include <utility>

#include "base/text.h"
#include "engine/import/pattern.h"

namespace tamsel::import {

namespace {

// The label table of the WHATWG Encoding Standard: each encoding's canonical name, the
// converter that decodes it here, and its labels.
struct EncodingLabels {
    std::string_view name;
    char const* converter;
    std::string_view labels;  // separated by single spaces
};

constexpr std::array<EncodingLabels, 40> encoding_table{{
    {"UTF-8", nullptr, "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", "ibm-866_P100-1995", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", "ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 "
     "latin2"},
    {"ISO-8859-3", "ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 "
     "latin3"},
    {"ISO-8859-4", "ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 "
     "latin4"},
    {"ISO-8859-5", "ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
     "iso_8859-5:1988"},
    {"ISO-8859-6", "ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 "
     "iso-8859-6-e iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", "ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 "
     "iso88597 iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", "ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 "
     "iso88598 iso_8859-8 iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", "ISO-8859-8", "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "ISO-8859-10",
     "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", "ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", "macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", "windows-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", "windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 "
     "l5 latin5 windows-1254 x-cp1254"},
    {"windows-1255", "windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", "GBK",
     "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "GB18030", "gb18030"},
    {"Big5", "Big5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", "EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", "windows-31j",
     "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR", "windows-949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
     "ksc_5601 windows-949"},
    {"replacement", nullptr,
     "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {"UTF-16BE", nullptr, "unicodefffe utf-16be"},
    {"UTF-16LE", nullptr, "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", nullptr, "x-user-defined"},
}};

EncodingLabels const* table_entry(Encoding encoding) {
    for (auto const& entry : encoding_table) {
        if (entry.name == encoding.name)
            return &entry;
    }
    return nullptr;
}

bool is_ascii_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[little_endian ? 0 : 1]) == 0xFF &&
        static_cast<unsigned char>(bytes[little_endian ? 1 : 0]) == 0xFE)
        bytes.remove_prefix(2);
    return tamsel::decode_utf16(bytes, little_endian);
}

std::string decode_with_converter(std::string_view bytes, char const* name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status) || !converter)
        return to_valid_utf8(bytes);
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &status);
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    char const* source = bytes.data();
    char const* const source_end = bytes.data() + bytes.size();
    std::array<UChar, 4096> buffer;
    bool pending_high = false;
    UChar high = 0;
    while (true) {
        UChar* target = buffer.data();
        status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, buffer.data() + buffer.size(), &source, source_end,
                       nullptr, true, &status);
        for (UChar* unit = buffer.data(); unit < target; ++unit) {
            char32_t const value = *unit;
            if (pending_high) {
                pending_high = false;
                if (value >= 0xDC00 && value <= 0xDFFF) {
                    append_utf8(text, 0x10000 + ((high - 0xD800) << 10) + (value - 0xDC00));
                    continue;
                }
                append_utf8(text, 0xFFFD);
            }
            if (value >= 0xD800 && value <= 0xDBFF) {
                pending_high = true;
                high = *unit;
            } else if (value >= 0xDC00 && value <= 0xDFFF) {
                append_utf8(text, 0xFFFD);
            } else {
                append_utf8(text, value);
            }
        }
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
    }
    if (pending_high)
        append_utf8(text, 0xFFFD);
    ucnv_close(converter);
    return text;
}

Pattern const& xml_encoding_pattern() {
    static Pattern const pattern(R"(^[\s\x{feff}]*<\?xml[^>]*?encoding\s*=\s*["']([^\s"']+)["'])");
    return pattern;
}

// The first character of valid UTF-8 text, or nothing when it is empty.
std::optional<DecodedCharacter> first_character(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    return decode_utf8(text, 0);
}

std::string_view skip_white_space(std::string_view text) {
    while (auto character = first_character(text)) {
        if (!is_white_space(character->code_point))
            break;
        text.remove_prefix(character->length);
    }
    return text;
}

// The text after the end of a document type declaration, or nothing when it does not end.
std::optional<std::string_view> skip_doctype(std::string_view text) {
    int depth = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char const c = text[index];
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0)
                --depth;
        } else if (c == '>' && depth == 0) {
            return text.substr(index + 1);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Encoding> encoding_for_label(std::string_view label) {
    while (!label.empty() && is_ascii_white_space(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && is_ascii_white_space(label.back()))
        label.remove_suffix(1);
    if (label.empty())
        return std::nullopt;
    for (auto const& entry : encoding_table) {
        std::string_view labels = entry.labels;
        while (!labels.empty()) {
            auto const space = labels.find(' ');
            auto const one = labels.substr(0, space);
            if (equals_ignoring_ascii_case(one, label))
                return Encoding{entry.name};
            labels =
                space == std::string_view::npos ? std::string_view{} : labels.substr(space + 1);
        }
    }
    return std::nullopt;
}

std::string decode_text(std::string_view bytes, Encoding encoding) {
    if (encoding == utf8_encoding || !table_entry(encoding)) {
        if (bytes.starts_with("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        return to_valid_utf8(bytes);
    }
    if (encoding == utf16le_encoding)
        return decode_utf16(bytes, true);
    if (encoding == utf16be_encoding)
        return decode_utf16(bytes, false);
    if (encoding.name == "replacement")
        return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    if (encoding.name == "x-user-defined") {
        std::string text;
        for (char c : bytes) {
            auto const byte = static_cast<unsigned char>(c);
            append_utf8(text, byte < 0x80 ? byte : 0xF780 + (byte - 0x80));
        }
        return text;
    }
    return decode_with_converter(bytes, table_entry(encoding)->converter);
}

std::optional<Encoding> declared_xml_encoding(std::string_view block) {
    std::string const text = to_valid_utf8(block);
    auto const match = xml_encoding_pattern().find(text);
    if (!match)
        return std::nullopt;
    return encoding_for_label(match->group(text, 1));
}

bool is_zefania_source(std::string_view head) {
    Encoding encoding = utf8_encoding;
    if (head.starts_with("\xEF\xBB\xBF"))
        encoding = utf8_encoding;
    else if (head.starts_with("\xFF\xFE"))
        encoding = utf16le_encoding;
    else if (head.starts_with("\xFE\xFF"))
        encoding = utf16be_encoding;
    else if (auto declared = declared_xml_encoding(head))
        encoding = *declared;
    std::string const decoded = decode_text(head, encoding);
    std::string_view text = strip_byte_order_marks(decoded);

    while (true) {
        text = skip_white_space(text);
        if (text.starts_with("<?")) {
            auto const end = text.find("?>");
            if (end == std::string_view::npos)
                return false;
            text.remove_prefix(end + 2);
        } else if (text.starts_with("<!--")) {
            auto const end = text.find("-->", 4);
            if (end == std::string_view::npos)
                return false;
            text.remove_prefix(end + 3);
        } else if (starts_with_ignoring_ascii_case(text, "<!DOCTYPE")) {
            auto const rest = skip_doctype(text);
            if (!rest)
                return false;
            text = *rest;
        } else {
            break;
        }
    }
    if (!text.starts_with('<'))
        return false;
    text.remove_prefix(1);
    std::size_t end = 0;
    while (true) {
        if (end >= text.size())
            return false;
        if (text[end] == '/' || text[end] == '>')
            break;
        auto const character = decode_utf8(text, end);
        if (!character)
            return false;  // cannot happen: the text is valid UTF-8
        if (is_white_space(character->code_point))
            break;
        end += character->length;
    }
    return equals_ignoring_ascii_case(text.substr(0, end), "xmlbible");
}

bool has_unbound_header(std::string_view head) {
    return head.find("#columns") != std::string_view::npos;
}

Result<std::string> require_unicode_text(std::string bytes) {
    if (!is_valid_utf8(bytes)) {
        // Say where the first fault is, as the byte offset of its sequence.
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            auto const character = decode_utf8(bytes, offset);
            if (!character)
                break;
            offset += character->length;
        }
        return failure(Error("Source must be Unicode text",
                             {"invalid utf-8 sequence from index " + std::to_string(offset)}));
    }
    return bytes;
}

std::string_view strip_byte_order_marks(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text;
}

Result<SourceFile> SourceFile::open(std::filesystem::path const& path) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return failure(os_error(errno ? errno : EIO));
    return SourceFile(file);
}

// Refills the buffer; false at the end of the file.
Result<bool> SourceFile::fill() {
    constexpr std::size_t buffer_size = 8192;
    m_buffer.resize(buffer_size);
    m_next = 0;
    while (true) {
        std::size_t const got = std::fread(m_buffer.data(), 1, buffer_size, m_file.get());
        m_buffer.resize(got);
        if (got > 0)
            return true;
        if (std::ferror(m_file.get())) {
            int const error = errno;
            if (error == EINTR) {
                std::clearerr(m_file.get());
                m_buffer.resize(buffer_size);
                continue;
            }
            return failure(os_error(error ? error : EIO));
        }
        return false;
    }
}

Result<std::string> SourceFile::read(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
        if (m_next == m_buffer.size() && !TRY(fill()))
            break;
        auto const take = std::min(count - bytes.size(), m_buffer.size() - m_next);
        bytes.append(m_buffer, m_next, take);
        m_next += take;
    }
    return bytes;
}

Result<std::string> SourceFile::read_rest() {
    std::string bytes;
    while (true) {
        if (m_next == m_buffer.size() && !TRY(fill()))
            break;
        bytes.append(m_buffer, m_next);
        m_next = m_buffer.size();
    }
    return bytes;
}

Result<std::optional<char>> SourceFile::next_byte() {
    if (m_next == m_buffer.size() && !TRY(fill()))
        return std::optional<char>();
    return std::optional<char>(m_buffer[m_next++]);
}

Result<std::optional<std::string>> next_source_line(SourceFile& file) {
    std::string line;
    bool any = false;
    bool ended = false;
    while (!ended) {
        auto const byte = TRY(file.next_byte());
        if (!byte)
            break;
        any = true;
        if (*byte == '\n')
            ended = true;
        else
            line.push_back(*byte);
    }
    if (!any)
        return std::optional<std::string>();
    if (ended && line.ends_with('\r'))
        line.pop_back();
    if (!is_valid_utf8(line))
        return failure("stream did not contain valid UTF-8");
    return std::optional<std::string>(std::move(line));
}

}  // namespace tamsel::import
