#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel {

// Deepest element nesting the note sanitiser hands to the HTML parser. The parser's work per
// tag grows with the depth of the open elements, so thousands of unclosed tags cost seconds
// and a megabyte of them minutes. Notes from the editor nest a few dozen levels at most;
// browsers themselves stop nesting at a few hundred.
inline constexpr std::size_t note_nesting_limit = 256;

// The HTML with every start tag that would open an element deeper than `limit` turned into
// text (its "<" written as "&lt;"). The depth is estimated by a light scan of the tags that
// follows the parser's common implied end tags; it only bounds the parser's work, and the
// result still goes through the full sanitiser.
std::string limit_tag_nesting(std::string_view html, std::size_t limit = note_nesting_limit);

}  // namespace tamsel
