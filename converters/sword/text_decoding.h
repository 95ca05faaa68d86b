#pragma once

// Turning the bytes of module records and configuration files into UTF-8 text.

#include <string>
#include <string_view>

#include "base/result.h"
#include "converters/sword/conf.h"

namespace tamsel::sword {

// Bytes of a legacy module: a byte-order mark chooses UTF-8, UTF-16 little-endian or
// big-endian (the mark is dropped); without one the bytes are windows-1252 as web browsers
// read it. Malformed sequences become U+FFFD. Never fails.
std::string decode_marked_or_windows_1252(std::string_view bytes);

// Describes the first invalid UTF-8 sequence of `bytes`, as "invalid utf-8 sequence of {}
// bytes from index {}" or "incomplete utf-8 byte sequence from index {}"; "" when the bytes
// are valid.
std::string utf8_error_description(std::string_view bytes);

// A record's text by the module's "Encoding" (Latin-1 when absent, except that text which is
// valid UTF-8 is kept as UTF-8 when no encoding is declared). One final NUL byte is dropped. Fails
// with "Invalid Unicode text: {}" for bad UTF-8 in a UTF-8 module and with "Unsupported encoding:
// {}" for an encoding other than UTF-8, Latin-1 and windows-1252.
Result<std::string> decode_text(ConfigurationFields const& fields, std::string_view bytes);

}  // namespace tamsel::sword
