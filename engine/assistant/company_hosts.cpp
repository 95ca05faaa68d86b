/*
 * Decides which hosts receive the company requests: the two public API hosts, or those named in a
 * JSON file when TAMSEL_TEST_SOURCES is set. The file's addresses both pass the loopback check
 * before any hosts are returned. Once the variable is set, an unusable file is an error and never
 * falls back to the public hosts.
 */
#include "engine/assistant/company_hosts.h"

#include <algorithm>
#include <cstdlib>

#include "base/json.h"
#include "platform/files.h"

namespace tamsel::assistant {

namespace {

constexpr char const* test_sources_variable = "TAMSEL_TEST_SOURCES";
constexpr std::string_view loopback_origin = "https://127.0.0.1";

// "https://127.0.0.1" or "https://127.0.0.1:<port>", and nothing more: no path, no user, no
// other host that merely begins with these characters.
bool is_loopback_origin(std::string_view address) {
    if (!address.starts_with(loopback_origin))
        return false;
    auto rest = address.substr(loopback_origin.size());
    if (rest.empty())
        return true;
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6)
        return false;
    return std::ranges::all_of(rest.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

CompanyHosts CompanyHosts::standard() {
    return {
        .anthropic = "https://api.anthropic.com",
        .openai = "https://api.openai.com",
        .certificate_authority = std::nullopt,
    };
}

Result<CompanyHosts> CompanyHosts::from_environment() {
    char const* file = std::getenv(test_sources_variable);
    if (!file)
        return standard();
    return with_context(read_test_file(file),
                        std::string(test_sources_variable) + " names an unusable file");
}

Result<CompanyHosts> CompanyHosts::read_test_file(std::filesystem::path const& file) {
    auto text = TRY(platform::read_file(file));
    auto object = TRY(json::parse(text));
    if (!object.is_object())
        return failure("the file must hold a JSON object");
    // Returns an error that names the absent member, so each of the three is required.
    auto read = [&](char const* key) -> Result<std::string> {
        auto found = object.find(key);
        if (found == object.end())
            return failure(json::missing_field(key));
        return json::read_string(*found);
    };
    CompanyHosts hosts{
        .anthropic = TRY(read("anthropic")),
        .openai = TRY(read("openai")),
        .certificate_authority = std::filesystem::path(TRY(read("certificate_authority"))),
    };
    // One address outside loopback refuses the whole file, even when the other is acceptable.
    for (auto const* address : {&hosts.anthropic, &hosts.openai}) {
        if (!is_loopback_origin(*address))
            return failure("test company hosts may only be https addresses on 127.0.0.1, not " +
                           *address);
    }
    return hosts;
}

}  // namespace tamsel::assistant
