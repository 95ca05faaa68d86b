#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::assistant {

inline constexpr std::size_t max_key_bytes = 2560;
inline constexpr char const* key_too_long_text = "The key is too long";
inline constexpr char const* no_key_text =
    "No API key is saved yet: paste it into the API key box and click Save connection";

// The keyring item of a company's API key: "Orvelle Tamsel assistant/{company}".
std::string credential_target(std::string_view company);
inline constexpr char const* credential_user = "orvelle-tamsel";

// With a key: stores it as the company's keyring item (replacing an earlier one) and returns
// the empty text. Without: returns the stored key. Fails with "Unknown company", "The key is
// too long" (more than 2,560 bytes; nothing is stored), the no-key text, "The system keyring
// is unavailable" or the UTF-8 error of a stored key that is not text. The key is never
// written to a file, a log or a reply by this function.
Result<std::string> credential_key(std::string_view company,
                                   std::optional<std::string_view> key = std::nullopt);

}  // namespace tamsel::assistant
