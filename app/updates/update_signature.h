#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::updates {

// Ed25519 (the pure form of RFC 8032) over `message` with the 32-byte `public_key`. The
// signature text is standard Base64 of the 64-byte signature; white space at its ends is
// dropped, anything else out of place (a line break inside, missing "=" fill, set bits past
// the last byte) refuses it, as does an S half not below the group order. Every failure is
// the signature refusal text.
Result<void> verify_update_signature(std::string_view public_key, std::string_view message,
                                     std::string_view signature);

// The text each package's signature covers, which ties the package to its release, kind,
// address, size and digest: "Orvelle Tamsel update\n" and the five values, each followed by
// a line feed. The url and the digest are taken exactly as the manifest gives them.
std::string package_signature_message(std::string_view version, std::string_view kind,
                                      std::string_view url, std::uint64_t size,
                                      std::string_view sha256);

}  // namespace tamsel::updates
