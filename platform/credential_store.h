#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::platform {

inline constexpr char const* keyring_unavailable_text = "The system keyring is unavailable";

// Secrets in the desktop's Secret Service (the system keyring), one item per target name,
// kept in the default collection so that they outlast the session. There is no fallback: with
// no keyring running, every call fails with "The system keyring is unavailable" and nothing is
// written anywhere else.

// Stores (or replaces) the secret of `target` for `user`. The secret is copied into a buffer
// that is wiped right after the call, whether it succeeded or not.
Result<void> store_credential(std::string_view target, std::string_view user,
                              std::string_view secret);

// The secret stored for `target` and `user`, or nothing when none is stored.
Result<std::optional<std::string>> read_credential(std::string_view target, std::string_view user);

}  // namespace tamsel::platform
