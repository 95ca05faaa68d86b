#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel {

// Standard Base64 (RFC 4648 alphabet) with the closing "=" required and the unused bits of
// the last group zero, so that each text has one meaning. Fails with "Invalid Base64 length",
// "Invalid Base64 byte at offset {}" or "Invalid Base64 last symbol at offset {}".
Result<std::string> decode_base64(std::string_view text);

// The bytes in standard Base64 with "=" padding, the form the decoder above reads.
std::string encode_base64(std::string_view bytes);

// The same appended to `out`, for replies streamed into one string.
void append_base64(std::string& out, std::string_view bytes);

}  // namespace tamsel
