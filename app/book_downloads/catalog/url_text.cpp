/*
 * Builds https addresses from plain text with two different encodings. Path segments keep most
 * punctuation and write a space as "%20", while form queries keep only ASCII letters, digits and
 * four marks and write a space as "+". Both work byte by byte, so a multi-byte UTF-8 character
 * becomes one percent group for each of its bytes.
 */
#include "app/book_downloads/catalog/url_text.h"

#include "base/text.h"

namespace tamsel::book_downloads {

namespace {

void append_percent(std::string& out, unsigned char byte) {
    // The high half comes first: byte 0x2F gives "%2F". The second hex_digit call is handed the
    // whole byte and relies on just the low four bits being used.
    out += '%';
    out += hex_digit(byte >> 4, HexCase::Upper);
    out += hex_digit(byte, HexCase::Upper);
}

bool encoded_in_segment(unsigned char byte) {
    if (byte <= 0x20 || byte >= 0x7F)
        return true;
    switch (byte) {
        case '"':
        case '#':
        case '<':
        case '>':
        case '?':
        case '`':
        case '{':
        case '}':
        case '/':
        case '\\':
        // A literal percent sign must be encoded too, or it would read as the start of an escape:
        // "100%" becomes "100%25". Text that is already encoded is therefore encoded again.
        case '%':
            return true;
        default:
            return false;
    }
}

bool is_form_safe(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

void append_form(std::string& out, std::string_view text) {
    for (unsigned char byte : text) {
        if (byte == ' ')
            out += '+';
        else if (is_form_safe(byte))
            out += static_cast<char>(byte);
        else
            append_percent(out, byte);
    }
}

}  // namespace

std::string encode_path_segment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (unsigned char byte : segment) {
        if (encoded_in_segment(byte))
            append_percent(out, byte);
        else
            out += static_cast<char>(byte);
    }
    return out;
}

Result<std::string> append_path_segment(std::string_view base, std::string_view segment) {
    constexpr std::string_view scheme = "https://";
    if (!base.starts_with(scheme) || base.size() == scheme.size() ||
        base.find_first_of("?#") != std::string_view::npos)
        return failure("Invalid source address");
    std::string address(base);
    if (!address.ends_with('/'))
        address += '/';
    return address + encode_path_segment(segment);
}

std::string form_encode(std::vector<std::pair<std::string, std::string>> const& pairs) {
    std::string out;
    for (auto const& [key, value] : pairs) {
        if (!out.empty())
            out += '&';
        append_form(out, key);
        out += '=';
        append_form(out, value);
    }
    return out;
}

}  // namespace tamsel::book_downloads
