#include "engine/notes/note_uuid.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>

#include <openssl/evp.h>

#include "base/text.h"

namespace tamsel::notes {

namespace {

using UuidBytes = std::array<std::uint8_t, 16>;

constexpr char const* random_source = "getentropy";

std::string hyphenated(UuidBytes const& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            out.push_back('-');
        out.push_back(digits[bytes[index] >> 4]);
        out.push_back(digits[bytes[index] & 0x0f]);
    }
    return out;
}

void set_version(UuidBytes& bytes, std::uint8_t version) {
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | (version << 4));
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_plain_hex(std::string_view text) {
    for (char c : text) {
        if (!is_hex_digit(c))
            return false;
    }
    return true;
}

bool is_hyphenated(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        bool const hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
        if (hyphen_place ? text[index] != '-' : !is_hex_digit(text[index]))
            return false;
    }
    return true;
}

}  // namespace

std::string random_uuid() {
    // The kernel's random source. The default source of the standard library is the CPU's
    // seed instruction, which takes some 25 µs a call in a virtual machine.
    thread_local std::random_device device(random_source);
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
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    // SHA-1 over 16 bytes and a text cannot fail short of memory running out.
    if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) ||
        !EVP_DigestUpdate(context.get(), url_namespace.data(), url_namespace.size()) ||
        !EVP_DigestUpdate(context.get(), name.data(), name.size()) ||
        !EVP_DigestFinal_ex(context.get(), digest.data(), &digest_size))
        std::abort();
    UuidBytes bytes;
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    set_version(bytes, 5);
    return hyphenated(bytes);
}

std::string random_name_characters(std::size_t count) {
    static constexpr char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device(random_source)()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string text;
    for (std::size_t index = 0; index < count; ++index)
        text.push_back(alphabet[pick(generator)]);
    return text;
}

bool is_uuid_text(std::string_view text) {
    switch (text.size()) {
        case 32:
            return is_plain_hex(text);
        case 36:
            return is_hyphenated(text);
        case 38:
            return text.front() == '{' && text.back() == '}' && is_hyphenated(text.substr(1, 36));
        case 45:
            return starts_with_ignoring_ascii_case(text, "urn:uuid:") &&
                   is_hyphenated(text.substr(9));
        default:
            return false;
    }
}

}  // namespace tamsel::notes
