// Fuzz target (libFuzzer entry point): the strict Base64 reader must neither crash nor
// hang, must fail only with its three texts, and must accept one text for each byte string:
// whatever it reads writes back to exactly the input. The signature check built on it must
// refuse everything the fuzzer makes with its one sentence.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/updates/update_errors.h"
#include "app/updates/update_signature.h"
#include "base/base64.h"

namespace {

std::string encode(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto decoded = tamsel::decode_base64(text);
    if (decoded) {
        if (encode(*decoded) != text)
            std::abort();
    } else {
        std::string const message = decoded.error().render();
        if (message != "Invalid Base64 length" &&
            !message.starts_with("Invalid Base64 byte at offset ") &&
            !message.starts_with("Invalid Base64 last symbol at offset "))
            std::abort();
    }
    static std::string const key(32, '\x01');
    auto verified = tamsel::updates::verify_update_signature(key, "message", text);
    if (verified || verified.error().render() != tamsel::updates::update_signature_refused)
        std::abort();
    return 0;
}
