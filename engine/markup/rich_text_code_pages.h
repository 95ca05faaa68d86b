#pragma once

#include <cstdint>

namespace tamsel {

// The character of one byte in a Windows code page, as the WHATWG decoders give it:
// code page 1255 decodes as windows-1255 (Hebrew), every other one as windows-1252. A byte
// without a character in the code page gives U+FFFD.
char32_t decode_code_page_byte(std::uint16_t code_page, std::uint8_t byte);

}  // namespace tamsel
