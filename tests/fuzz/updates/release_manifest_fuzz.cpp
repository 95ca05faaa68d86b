// Fuzz target (libFuzzer entry point): reading a release manifest must neither crash nor hang,
// must fail only with one of its three sentences, and what it accepts must write a JSON form
// that reads back with at most the one package it looked for.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/updates/update_errors.h"
#include "app/updates/update_manifest.h"
#include "base/json.h"

namespace {

// A fixed key, so that the seeds' signatures stay valid from run to run.
tamsel::updates::UpdateSource const& source() {
    static tamsel::updates::UpdateSource const made = [] {
        if (sodium_init() < 0)
            std::abort();
        unsigned char seed[crypto_sign_SEEDBYTES] = {44};
        unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
        unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
        crypto_sign_seed_keypair(public_key, secret_key, seed);
        return tamsel::updates::UpdateSource{
            .base = "https://updates.example.org",
            .public_key = std::string(reinterpret_cast<char*>(public_key), sizeof public_key),
            .certificate_authority = std::nullopt};
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace tamsel::updates;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    for (std::optional<std::string_view> kind :
         {std::optional<std::string_view>("deb"), std::optional<std::string_view>("AppImage"),
          std::optional<std::string_view>()}) {
        auto release = parse_release(source(), kind, text);
        if (!release) {
            auto const& message = release.error().render();
            if (message != update_invalid && message != update_address_refused &&
                message != update_signature_refused)
                std::abort();
            continue;
        }
        if (release->packages.size() != (release->missing_for_this_system ? 0u : 1u))
            std::abort();
        if (!release->missing_for_this_system &&
            (!kind || !release->packages.contains(std::string(*kind))))
            std::abort();
        auto written = tamsel::json::parse(Release::to_json(*release));
        if (!written || !written->is_object())
            std::abort();
    }
    return 0;
}
