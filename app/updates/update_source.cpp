/*
 * Hands out the update server, its signing key and two fixed texts, all compiled in from the build
 * settings. In a test build from_environment reads a JSON file named by an environment variable
 * and checks it before any of it is returned; otherwise it gives the built-in source. Without
 * TAMSEL_UPDATE_TEST_SOURCE the reading code is not compiled, so the environment is not consulted.
 */
#include "app/updates/update_source.h"

#include <cstdlib>

#include "base/base64.h"
#include "update_build_settings.h"

#if TAMSEL_UPDATE_TEST_SOURCE
#include <algorithm>
#include <array>

#include "base/json.h"
#include "platform/files.h"
#endif

namespace tamsel::updates {

UpdateSource UpdateSource::built_in() {
    return {.base = TAMSEL_UPDATE_BASE,
            .public_key = MUST(decode_base64(TAMSEL_UPDATE_PUBLIC_KEY)),
            .certificate_authority = std::nullopt};
}

std::string_view running_version() {
    return TAMSEL_RUNNING_VERSION;
}

std::string_view download_page_address() {
    return TAMSEL_DOWNLOAD_PAGE;
}

#if TAMSEL_UPDATE_TEST_SOURCE

namespace {

constexpr char const* test_source_variable = "TAMSEL_TEST_UPDATE_SOURCE";
constexpr std::string_view loopback_origin = "https://127.0.0.1:";

Result<UpdateSource> read_test_source(std::filesystem::path const& file) {
    auto const object = TRY(json::parse(TRY(platform::read_file(file))));
    if (!object.is_object())
        return failure("the file must hold a JSON object");
    constexpr std::array<char const*, 3> names = {"base", "public_key", "certificate_authority"};
    std::array<std::string, names.size()> texts;
    for (std::size_t index = 0; index < names.size(); ++index) {
        auto const found = object.find(names[index]);
        if (found == object.end())
            return failure(json::missing_field(names[index]));
        // All three fields are required and must be strings. texts keeps the order of names, so
        // texts[1] below is the public key.
        texts[index] = TRY(with_context(json::read_string(*found), names[index]));
    }
    UpdateSource source{.base = texts[0],
                        .public_key = TRY(with_context(decode_base64(texts[1]), names[1])),
                        .certificate_authority = std::filesystem::path(texts[2])};
    auto const port =
        std::string_view(source.base).substr(std::min(source.base.size(), loopback_origin.size()));
    // Allowing digits alone after the colon also rules out a path or a trailing slash: a rest of
    // "8443" passes, "8443/" does not.
    if (!source.base.starts_with(loopback_origin) || port.empty() || port.size() > 5 ||
        !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
        return failure("a test update server must be https on 127.0.0.1 with a port, not " +
                       source.base);
    if (source.public_key.size() != 32)
        return failure("public_key must be 32 bytes");
    return source;
}

}  // namespace

Result<UpdateSource> UpdateSource::from_environment() {
    char const* file = std::getenv(test_source_variable);
    if (!file)
        return built_in();
    return with_context(read_test_source(file),
                        std::string(test_source_variable) + " names an unusable file");
}

#else

Result<UpdateSource> UpdateSource::from_environment() {
    return built_in();
}

#endif

}  // namespace tamsel::updates
