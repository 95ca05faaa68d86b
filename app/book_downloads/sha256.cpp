/*
 * Wraps OpenSSL's digest context for hashing in pieces: construction starts the digest, update may
 * run many times, and finish_hex ends it. An OpenSSL failure goes to must_fail instead of being
 * returned to the caller.
 */
#include "app/book_downloads/sha256.h"

#include <openssl/evp.h>

#include "base/result.h"

namespace tamsel::book_downloads {

struct Sha256::State {
    struct FreeContext {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, FreeContext> context{EVP_MD_CTX_new()};
};

namespace {

void must_succeed(bool done, char const* what) {
    // OpenSSL fails these only when it cannot allocate a few bytes.
    if (!done)
        must_fail(what, "SHA-256 is unavailable", __FILE__, __LINE__);
}

}  // namespace

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    // The null test comes first, so a context that could not be allocated never reaches OpenSSL.
    must_succeed(
        m_state->context && EVP_DigestInit_ex(m_state->context.get(), EVP_sha256(), nullptr) == 1,
        "EVP_DigestInit_ex");
}
// Defaulted here because State is complete only in this file. A moved-from object has no state and
// may only be assigned to or destroyed.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    must_succeed(EVP_DigestUpdate(m_state->context.get(), bytes.data(), bytes.size()) == 1,
                 "EVP_DigestUpdate");
}

std::string Sha256::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    must_succeed(EVP_DigestFinal_ex(m_state->context.get(), digest, &length) == 1,
                 "EVP_DigestFinal_ex");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int index = 0; index < length; ++index) {
        // High half first: the byte 0xA7 becomes "a7".
        text += hex[digest[index] >> 4];
        text += hex[digest[index] & 0x0F];
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finish_hex();
}

}  // namespace tamsel::book_downloads
