#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel {

// Standard Base64 (RFC 4648 alphabet) with the closing "=" required and the unused bits of
// the last group zero, so that each text has one meaning. Fails with "Invalid Base64 length",
// "Invalid Base64 byte at offset {}" or "Invalid Base64 last symbol at offset {}".
Result<std::string> decode_base64(std::string_view text);

}  // namespace tamsel
