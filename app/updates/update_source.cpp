#include "app/updates/update_source.h"

#include <cstdlib>

#include "base/base64.h"
#include "update_build_settings.h"

#if TAMSEL_UPDATE_TEST_SOURCE
#include <algorithm>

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
    auto text = TRY(platform::read_file(file));
    auto object = TRY(json::parse(text));
    if (!object.is_object())
        return failure("the file must hold a JSON object");
    auto read = [&](char const* key) -> Result<std::string> {
        auto found = object.find(key);
        if (found == object.end())
            return failure(json::missing_field(key));
        return json::read_string(*found);
    };
    UpdateSource source{
        .base = TRY(read("base")),
        .public_key = TRY(with_context(decode_base64(TRY(read("public_key"))), "public_key")),
        .certificate_authority = std::filesystem::path(TRY(read("certificate_authority"))),
    };
    auto const port =
        std::string_view(source.base).substr(std::min(source.base.size(), loopback_origin.size()));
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
