/*
 * Converts bytes to Base64 text and back through 24-bit groups, three bytes against four symbols.
 * The decoder is strict and stops at the first fault; the encoder appends to a string, and
 * encode_base64 starts it from an empty one.
 */
#include "base/base64.h"

#include <cstdint>

namespace tamsel {
namespace {

// "=" gives -1 like any foreign character, so padding anywhere but at the end is reported as an
// invalid byte.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return failure("Invalid Base64 length");
    // "=" may only close the final group, as "xx==" or "xxx=".
    std::size_t padding = 0;
    if (text.ends_with("=="))
        padding = 2;
    else if (text.ends_with("="))
        padding = 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t offset = 0; offset < text.size(); offset += 4) {
        bool last = offset + 4 == text.size();
        std::size_t symbols = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        // Padded places count as zero. "TWE=" gives the group 0x4D6100, whose low byte is zero,
        // and yields "Ma"; "TWF=" gives 0x4D6140 and fails at offset 2.
        for (std::size_t i = 0; i < 4; ++i) {
            int value = i < symbols ? base64_value(text[offset + i]) : 0;
            if (value < 0)
                return failure("Invalid Base64 byte at offset " + std::to_string(offset + i));
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Bits below the last whole byte must be zero, so that each text has one meaning.
        if ((padding == 1 && last && (group & 0xff) != 0) ||
            (padding == 2 && last && (group & 0xffff) != 0))
            return failure("Invalid Base64 last symbol at offset " +
                           std::to_string(offset + symbols - 1));
        out.push_back(static_cast<char>(group >> 16));
        if (!last || padding < 2)
            out.push_back(static_cast<char>((group >> 8) & 0xff));
        if (!last || padding < 1)
            out.push_back(static_cast<char>(group & 0xff));
    }
    return out;
}

void append_base64(std::string& out, std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    // Goes through unsigned char because a negative char, such as 0xFF where char is signed, would
    // set the higher bits of the group too.
    auto byte = [&](std::size_t at) -> std::uint32_t {
        return static_cast<unsigned char>(bytes[at]);
    };
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        std::uint32_t const group = byte(index) << 16 | byte(index + 1) << 8 | byte(index + 2);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(group >> shift) & 63];
    }
    if (std::size_t const rest = bytes.size() - index; rest > 0) {
        // One or two bytes are left, and the missing ones count as zero: "M" gives 0x4D0000, hence
        // symbols 19 and 16, written "TQ==".
        std::uint32_t const group = byte(index) << 16 | (rest == 2 ? byte(index + 1) << 8 : 0);
        out += alphabet[group >> 18];
        out += alphabet[(group >> 12) & 63];
        out += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
}

std::string encode_base64(std::string_view bytes) {
    std::string out;
    append_base64(out, bytes);
    return out;
}

}  // namespace tamsel
