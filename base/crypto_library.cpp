// OpenSSL's libcrypto is loaded on the first digest, not at start: the desktop program hashes
// only downloads, imports and the like, and libcrypto is among the larger libraries to map
// and relocate. The digest functions that digest.cpp calls are defined here and forward to
// the library, which the first call loads. When it cannot be loaded, EVP_MD_CTX_new and the
// two algorithms answer null, which `Digest` reports as the digests being unavailable.
#include <openssl/evp.h>

#include "base/on_demand_library.h"

namespace {

struct CryptoFunctions {
    bool loaded = false;
    decltype(&EVP_MD_CTX_new) context_new = nullptr;
    decltype(&EVP_MD_CTX_free) context_free = nullptr;
    decltype(&EVP_sha1) sha1 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;
};

CryptoFunctions load() {
    CryptoFunctions functions;
    tamsel::OnDemandLibrary library(TAMSEL_CRYPTO_LIBRARY);
    library.find("EVP_MD_CTX_new", functions.context_new);
    library.find("EVP_MD_CTX_free", functions.context_free);
    library.find("EVP_sha1", functions.sha1);
    library.find("EVP_sha256", functions.sha256);
    library.find("EVP_DigestInit_ex", functions.init);
    library.find("EVP_DigestUpdate", functions.update);
    library.find("EVP_DigestFinal_ex", functions.final);
    functions.loaded = library.loaded();
    return functions;
}

CryptoFunctions const& crypto() {
    static CryptoFunctions const functions = load();
    return functions;
}

}  // namespace

EVP_MD_CTX* EVP_MD_CTX_new() {
    return crypto().loaded ? crypto().context_new() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
    if (context != nullptr)
        crypto().context_free(context);
}

EVP_MD const* EVP_sha1() {
    return crypto().loaded ? crypto().sha1() : nullptr;
}

EVP_MD const* EVP_sha256() {
    return crypto().loaded ? crypto().sha256() : nullptr;
}

int EVP_DigestInit_ex(EVP_MD_CTX* context, EVP_MD const* type, ENGINE* engine) {
    return crypto().init(context, type, engine);
}

int EVP_DigestUpdate(EVP_MD_CTX* context, void const* bytes, size_t count) {
    return crypto().update(context, bytes, count);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* length) {
    return crypto().final(context, digest, length);
}
