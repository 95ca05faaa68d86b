#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::updates {

// Where updates come from: the update server and the Ed25519 key that signs its manifest
// and every package. Built into the program, never read from a file or the environment,
// except in a test build (the CMake option TAMSEL_UPDATE_TEST_SOURCE, which no package build
// sets), which takes a loopback server and a test key.
struct UpdateSource {
    std::string base;        // "https://" and the host, no path, no trailing slash
    std::string public_key;  // the raw 32-byte Ed25519 public key
    // Only a test build's loopback server sets this: the authority of its test certificate.
    // Otherwise the system's certificates are used.
    std::optional<std::filesystem::path> certificate_authority;

    // The built-in source.
    static UpdateSource built_in();
    // The built-in source; in a test build, the one that $TAMSEL_TEST_UPDATE_SOURCE names
    // when it is set: a JSON object {"base", "public_key" (Base64), "certificate_authority"}
    // whose base is https on 127.0.0.1. A file that breaks these rules is an error.
    static Result<UpdateSource> from_environment();
};

// The version of the running program, MAJOR.MINOR.PATCH.
std::string_view running_version();

// The download page of the product's web site, which a manifest must name byte for byte.
std::string_view download_page_address();

}  // namespace tamsel::updates
