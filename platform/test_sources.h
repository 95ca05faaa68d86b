#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::platform {

// The variable by which a test harness names its file of loopback stand-ins for the hosts
// this program talks to. Each part that talks to hosts reads the members it knows.
inline constexpr char const* test_sources_variable = "TAMSEL_TEST_SOURCES";

// "https://127.0.0.1" or "https://127.0.0.1:<port>", and nothing more: no path, no user, no
// other host that merely begins with these characters.
bool is_loopback_origin(std::string_view address);

// What a test sources file gives one part: the addresses of the members it asked for, in the
// order asked, and the certificate authority trusted besides the system's store.
struct TestSources {
    std::vector<std::string> addresses;
    std::filesystem::path certificate_authority;
};

// Reads `file`: a JSON object with the string members `names`, each a loopback origin, and
// "certificate_authority" (a path); other members are left alone. An address elsewhere fails
// with "<subject> may only be https addresses on 127.0.0.1, not <address>", so the file can
// never send a request anywhere else.
Result<TestSources> read_test_sources(std::filesystem::path const& file,
                                      std::initializer_list<char const*> names,
                                      std::string_view subject);

}  // namespace tamsel::platform
