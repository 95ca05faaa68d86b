#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace tamsel::assistant {

// Where the two company APIs live: each an https address without a path. Real use takes the
// companies' own hosts and the system's certificate store. The test harness's file of
// loopback sources (TAMSEL_TEST_SOURCES, shared with the book sources) may name stand-ins
// as "anthropic" and "openai" with its own certificate authority; such a file is refused
// unless both are on 127.0.0.1, so the variable can never send a key anywhere else.
struct CompanyHosts {
    std::string anthropic;
    std::string openai;
    // A certificate file trusted besides the system's store; tests only.
    std::optional<std::filesystem::path> certificate_authority;

    static CompanyHosts standard();

    // The standard hosts, or those of the file that TAMSEL_TEST_SOURCES names.
    static Result<CompanyHosts> from_environment();

    // A JSON object with the string members "anthropic" and "openai" (each "https://127.0.0.1"
    // with an optional port) and "certificate_authority" (a path); other members are the
    // book sources' and are not looked at.
    static Result<CompanyHosts> read_test_file(std::filesystem::path const& file);
};

}  // namespace tamsel::assistant
