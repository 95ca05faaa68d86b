// libsodium is loaded when an update's signature is first checked or a secret is first wiped,
// not at start. The functions of libsodium's interface that the program calls are defined here
// and forward to the library, which the first call loads. When it cannot be loaded,
// sodium_init fails, so that no signature is taken as good, and sodium_memzero wipes the bytes
// itself; crypto_sign_verify_detached is only reached once sodium_init has succeeded.
#include <sodium.h>
#include <string.h>

#include "base/on_demand_library.h"

namespace {

struct SodiumFunctions {
    bool loaded = false;
    decltype(&sodium_init) init = nullptr;
    decltype(&sodium_memzero) memzero = nullptr;
    decltype(&crypto_sign_verify_detached) sign_verify_detached = nullptr;
};

SodiumFunctions load() {
    SodiumFunctions functions;
    tamsel::OnDemandLibrary library(TAMSEL_SODIUM_LIBRARY);
    library.find("sodium_init", functions.init);
    library.find("sodium_memzero", functions.memzero);
    library.find("crypto_sign_verify_detached", functions.sign_verify_detached);
    functions.loaded = library.loaded();
    return functions;
}

SodiumFunctions const& sodium() {
    static SodiumFunctions const functions = load();
    return functions;
}

}  // namespace

int sodium_init() {
    return sodium().loaded ? sodium().init() : -1;
}

void sodium_memzero(void* const bytes, size_t const count) {
    if (sodium().loaded)
        sodium().memzero(bytes, count);
    else
        ::explicit_bzero(bytes, count);
}

int crypto_sign_verify_detached(unsigned char const* signature, unsigned char const* message,
                                unsigned long long message_length, unsigned char const* key) {
    return sodium().sign_verify_detached(signature, message, message_length, key);
}
