/*
 * Computes SHA-1 and SHA-256 digests through OpenSSL's EVP calls. The constructor starts a context
 * held in State, update() feeds it and finish() closes it; sha256() runs that sequence in one go.
 * The result of each OpenSSL step goes through must_succeed.
 */
#include "base/digest.h"

#include <openssl/evp.h>

#include "base/result.h"
#include "base/text.h"

namespace tamsel {

struct Digest::State {
    struct FreeContext {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    // Null when no context could be created; the constructor checks for that before using it.
    std::unique_ptr<EVP_MD_CTX, FreeContext> context{EVP_MD_CTX_new()};
};

namespace {

void must_succeed(bool done, char const* step) {
    if (!done)
        must_fail(step, "the SHA digests are unavailable", __FILE__, __LINE__);
}

}  // namespace

Digest::Digest(Algorithm algorithm) : m_state(std::make_unique<State>()) {
    EVP_MD const* type = algorithm == Algorithm::Sha1 ? EVP_sha1() : EVP_sha256();
    // The context is tested first, so that && skips the OpenSSL call when there is none.
    must_succeed(m_state->context && EVP_DigestInit_ex(m_state->context.get(), type, nullptr) == 1,
                 "EVP_DigestInit_ex");
}
// Defaulted here, where State is complete: unique_ptr needs the full type to delete it.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::string_view bytes) {
    must_succeed(EVP_DigestUpdate(m_state->context.get(), bytes.data(), bytes.size()) == 1,
                 "EVP_DigestUpdate");
}

std::string Digest::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    must_succeed(EVP_DigestFinal_ex(m_state->context.get(), digest, &length) == 1,
                 "EVP_DigestFinal_ex");
    return std::string(reinterpret_cast<char const*>(digest), length);
}

std::string Digest::finish_hex() {
    return hex_text(finish());
}

std::string sha256(std::string_view bytes) {
    Digest digest(Digest::Algorithm::Sha256);
    digest.update(bytes);
    return digest.finish();
}

std::string sha256_hex(std::string_view bytes) {
    return hex_text(sha256(bytes));
}

}  // namespace tamsel
