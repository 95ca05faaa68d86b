/*
 * Reads test addresses from a JSON file and lets through only loopback ones. read_test_sources
 * gathers the requested members first, then puts each address through is_loopback_origin, so a
 * missing member is reported before a foreign address.
 */
#include "platform/test_sources.h"

#include <algorithm>

#include "base/json.h"
#include "platform/files.h"

namespace tamsel::platform {

namespace {

constexpr std::string_view loopback_origin = "https://127.0.0.1";

}  // namespace

bool is_loopback_origin(std::string_view address) {
    if (!address.starts_with(loopback_origin))
        return false;
    auto rest = address.substr(loopback_origin.size());
    if (rest.empty())
        return true;
    // The rest must be a colon and one to five digits: ":8443" has 5 characters and passes, ":"
    // alone has 1 and fails, and ".example" fails on its first character.
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6)
        return false;
    return std::ranges::all_of(rest.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

Result<TestSources> read_test_sources(std::filesystem::path const& file,
                                      std::initializer_list<char const*> names,
                                      std::string_view subject) {
    auto text = TRY(read_file(file));
    auto object = TRY(json::parse(text));
    if (!object.is_object())
        return failure("the file must hold a JSON object");
    // Looks the key up before reading, so a missing member gets an error of its own.
    auto read = [&](char const* key) -> Result<std::string> {
        auto found = object.find(key);
        if (found == object.end())
            return failure(json::missing_field(key));
        return json::read_string(*found);
    };
    TestSources sources;
    for (auto const* name : names)
        sources.addresses.push_back(TRY(read(name)));
    sources.certificate_authority = TRY(read("certificate_authority"));
    for (auto const& address : sources.addresses) {
        if (!is_loopback_origin(address))
            return failure(std::string(subject) +
                           " may only be https addresses on 127.0.0.1, not " + address);
    }
    return sources;
}

}  // namespace tamsel::platform
