#pragma once

#include <string>
#include <string_view>

namespace tamsel {

// Reads the rich text that other Bible programs and topic notes store (groups in braces,
// control words, byte escapes in a Windows code page, Unicode escapes) into markup: `b`, `i`,
// `sc` and `red` around formatted text, "<br/>" for paragraph and line breaks, typographic
// characters, Strong's numbers written in superscript as `w` elements around the word before
// them, and other superscript text as `sup` elements. Font tables, pictures, field
// instructions and other destinations are left out.
//
// The result is always well-formed XML content, with text and attribute values escaped;
// `sup` is not stored markup, so callers build their own markup or note HTML from it.
// Malformed input is absorbed; never fails.
std::string rich_text_to_markup(std::string_view rich_text);

}  // namespace tamsel
