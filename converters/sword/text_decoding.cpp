#include "converters/sword/text_decoding.h"

#include <array>
#include <optional>
#include <utility>

#include "base/text.h"

namespace tamsel::sword {
namespace {

enum class Endian { Little, Big };

// The byte order that a UTF-16 byte-order mark names, and the bytes after the mark.
std::pair<std::optional<Endian>, std::string_view> utf16_text(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE"))
        return {Endian::Little, bytes.substr(2)};
    if (bytes.starts_with("\xFE\xFF"))
        return {Endian::Big, bytes.substr(2)};
    return {std::nullopt, bytes};
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::string decode_marked_or_windows_1252(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return to_valid_utf8(bytes.substr(3));
    if (auto [endian, units] = utf16_text(bytes); endian)
        return decode_utf16(units, *endian == Endian::Little);
    return decode_windows_1252(bytes);
}

std::string utf8_error_description(std::string_view bytes) {
    auto invalid = [](std::size_t index, std::size_t length) {
        return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
               std::to_string(index);
    };
    auto incomplete = [](std::size_t index) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(index);
    };
    auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(bytes[offset]); };
    std::size_t index = 0;
    while (index < bytes.size()) {
        unsigned char lead = byte(index);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        std::size_t width = lead >= 0xC2 && lead <= 0xDF   ? 2
                            : lead >= 0xE0 && lead <= 0xEF ? 3
                            : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                           : 0;
        if (width == 0)
            return invalid(index, 1);
        // The second byte's range depends on the lead byte: it rules out overlong forms,
        // surrogates and code points above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
        else if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
        if (index + 1 >= bytes.size())
            return incomplete(index);
        if (byte(index + 1) < low || byte(index + 1) > high)
            return invalid(index, 1);
        for (std::size_t position = 2; position < width; ++position) {
            if (index + position >= bytes.size())
                return incomplete(index);
            if (!is_continuation(byte(index + position)))
                return invalid(index, position);
        }
        index += width;
    }
    return {};
}

Result<std::string> decode_text(ConfigurationFields const& fields, std::string_view bytes) {
    auto declared = lookup(fields, "Encoding");
    std::string encoding = ascii_lowercase(declared.value_or("Latin-1"));
    bool utf8 = encoding == "utf-8" || encoding == "utf8";
    if (!utf8 && encoding != "latin-1" && encoding != "windows-1252")
        return failure("Unsupported encoding: " + encoding);
    // Records may end with a terminating NUL. In UTF-16 text of whole code units the
    // terminator is a zero code unit: dropping a single zero byte there would cut the last
    // character in half.
    auto [endian, units] = utf16_text(bytes);
    if (!utf8 && endian) {
        if (units.size() % 2 == 1 && units.ends_with('\0'))
            units.remove_suffix(1);
        else if (units.size() % 2 == 0 && units.ends_with(std::string_view("\0\0", 2)))
            units.remove_suffix(2);
        return decode_utf16(units, *endian == Endian::Little);
    }
    if (bytes.ends_with('\0'))
        bytes.remove_suffix(1);
    if (utf8) {
        if (std::string problem = utf8_error_description(bytes); !problem.empty())
            return failure("Invalid Unicode text: " + problem);
        return std::string(bytes);
    }
    // Modules that declare no encoding are Latin-1 by the format's default, yet many of them
    // store UTF-8 (Debian's Strong's Hebrew dictionary among them): read as windows-1252, their
    // Hebrew and Greek would come out garbled. Text that is valid UTF-8 is therefore taken as
    // UTF-8 when nothing was declared; real Latin-1 text beyond ASCII is almost never valid
    // UTF-8, and a declared "Latin-1" is still honoured byte for byte.
    if (!declared && !bytes.starts_with("\xEF\xBB\xBF") && is_valid_utf8(bytes))
        return std::string(bytes);
    return decode_marked_or_windows_1252(bytes);
}

}  // namespace tamsel::sword
