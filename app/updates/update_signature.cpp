#include "app/updates/update_signature.h"

#include <sodium.h>

#include "app/updates/update_errors.h"
#include "base/base64.h"
#include "base/text.h"

namespace tamsel::updates {

namespace {

bool sodium_ready() {
    // sodium_init is safe to call from several threads and returns 1 once done.
    static bool const ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Result<void> verify_update_signature(std::string_view public_key, std::string_view message,
                                     std::string_view signature) {
    // The strict reader refuses every character outside the alphabet, a line break too, and
    // a last symbol with bits set past the end.
    auto decoded = decode_base64(trim(signature));
    if (!decoded || decoded->size() != crypto_sign_BYTES ||
        public_key.size() != crypto_sign_PUBLICKEYBYTES || !sodium_ready())
        return failure(update_signature_refused);
    // libsodium refuses an S at or above the group order, and small-order keys and R.
    if (crypto_sign_verify_detached(reinterpret_cast<unsigned char const*>(decoded->data()),
                                    reinterpret_cast<unsigned char const*>(message.data()),
                                    message.size(),
                                    reinterpret_cast<unsigned char const*>(public_key.data())) != 0)
        return failure(update_signature_refused);
    return {};
}

std::string package_signature_message(std::string_view version, std::string_view kind,
                                      std::string_view url, std::uint64_t size,
                                      std::string_view sha256) {
    std::string message = "Orvelle Tamsel update\n";
    for (std::string_view line : {version, kind, url})
        (message += line) += '\n';
    (message += std::to_string(size)) += '\n';
    (message += sha256) += '\n';
    return message;
}

}  // namespace tamsel::updates
