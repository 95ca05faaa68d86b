/*
 * Makes UUID text from random bytes or from a SHA-1 digest of a namespace and a name. Both ways
 * fill sixteen bytes, then call set_version and lastly hyphenated; the version must be set first,
 * since the text is made from the finished bytes.
 */
#include "base/uuid.h"

#include <array>
#include <cstdint>
#include <random>

#include "base/digest.h"
#include "base/text.h"

namespace tamsel {

namespace {

using UuidBytes = std::array<std::uint8_t, 16>;

std::string hyphenated(UuidBytes const& bytes) {
    std::string const digits =
        hex_text(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12.
    return digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' +
           digits.substr(16, 4) + '-' + digits.substr(20);
}

void set_version(UuidBytes& bytes, std::uint8_t version) {
    // Only the high half changes: with version 4, 0xAB becomes 0x4B. In byte 8 the top two bits
    // become 10, so the fourth group begins with 8, 9, a or b.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | (version << 4));
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
}

}  // namespace

std::string random_uuid() {
    // The kernel's random source. The default source of the standard library is the CPU's
    // seed instruction, which takes some 25 µs a call in a virtual machine.
    thread_local std::random_device device("getentropy");
    UuidBytes bytes;
    for (std::size_t index = 0; index < bytes.size(); index += 4) {
        auto const word = device();
        for (std::size_t shift = 0; shift < 4; ++shift)
            bytes[index + shift] = static_cast<std::uint8_t>(word >> (8 * shift));
    }
    set_version(bytes, 4);
    return hyphenated(bytes);
}

std::string url_name_uuid(std::string_view name) {
    static constexpr UuidBytes url_namespace = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                                0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    Digest sha1(Digest::Algorithm::Sha1);
    sha1.update(std::string_view(reinterpret_cast<char const*>(url_namespace.data()),
                                 url_namespace.size()));
    // The namespace must go in before the name, or the digest differs.
    sha1.update(name);
    std::string const digest = sha1.finish();
    UuidBytes bytes;
    // SHA-1 gives twenty bytes; the last four are dropped.
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<std::uint8_t>(digest[index]);
    set_version(bytes, 5);
    return hyphenated(bytes);
}

}  // namespace tamsel
