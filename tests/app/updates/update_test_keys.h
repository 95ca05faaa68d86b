#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace tamsel::testing {

// An Ed25519 key pair made for one test run; nothing signed with it outlives the run.
struct TestKeys {
    std::string public_key = std::string(crypto_sign_PUBLICKEYBYTES, '\0');
    std::string secret_key = std::string(crypto_sign_SECRETKEYBYTES, '\0');

    TestKeys() {
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(public_key.data()),
                            reinterpret_cast<unsigned char*>(secret_key.data()));
    }

    // The raw 64-byte signature of `message`.
    std::string sign(std::string_view message) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<unsigned char const*>(message.data()), message.size(),
                             reinterpret_cast<unsigned char const*>(secret_key.data()));
        return signature;
    }
};

// Standard Base64 with "=" fill.
inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the closing NUL
    return out;
}

}  // namespace tamsel::testing
