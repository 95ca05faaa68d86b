#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/output/document.h"

namespace tamsel::output {

// OpenDocument text 1.3 with the three output fonts in the package. Multi-cell rows become
// one table each. The document must have passed validate_document. Fails only when the
// archive writer fails (out of memory).
Result<std::string> write_odt(Document const& document);

// WordprocessingML (transitional) on A4 with 18 mm margins, the three output fonts embedded
// obfuscated. The document must have passed validate_document. Fails only when the archive
// writer fails (out of memory).
Result<std::string> write_docx(Document const& document);

// The key that obfuscates the DOCX fonts, and the 16 bytes it stands for: the key's 32
// hexadecimal digits read as bytes, in reverse order.
inline constexpr std::string_view docx_font_key = "{5E3A9C71-2B84-4D06-9F1E-7C2A5B8D3E40}";
std::array<unsigned char, 16> docx_font_key_bytes();
// XORs the first 32 bytes with the key bytes; applying it twice gives the font back.
std::string obfuscate_font(std::string_view font);

}  // namespace tamsel::output
