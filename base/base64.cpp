#include "base/base64.h"

#include <cstdint>

namespace tamsel {
namespace {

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

}  // namespace tamsel
