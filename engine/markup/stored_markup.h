#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel {

// Stored markup is the XML fragment format of all module text: the content of one element,
// read inside the wrapper "<root>" + fragment + "</root>", built from a closed set of
// elements (b, h, i, l, p, br, sc, red, root, w, ref, note, foreign) and attributes
// (strong, morph, lemma on w; target on ref; marker, kind on note; lang, dir on foreign).

// The deepest nesting of elements that stored markup may have. Real texts stay within a
// dozen levels; a fragment nested tens of thousands deep would stall whoever lays it out (the
// page's renderer first), so it is refused on writing and on reading alike.
inline constexpr std::size_t markup_depth_limit = 256;

// Checks one fragment and returns the first fault: the XML reader's description when it is
// not well-formed, then "Processing instructions and comments are not permitted in stored
// markup", then in document order "Stored markup is nested more than 256 elements deep",
// "Unsafe markup element: {name}", "Namespaces are not allowed in stored markup", "Unsafe markup
// attribute: {name}", "Invalid text direction", the reference parser's message for a bad target, or
// "Invalid Strong's number". Changes nothing and keeps no state.
Result<void> validate_markup(std::string_view markup);

// The same verdict from the XML reader alone, without the quick check that settles plain
// fragments first; for comparing the two.
Result<void> validate_markup_in_full(std::string_view markup);

// Plain text as markup text: characters XML does not allow become spaces, then "&", "<",
// ">" and the double quote become references (the apostrophe stays, so attribute values go
// between double quotes). Bytes that are not UTF-8 become U+FFFD. Never fails.
std::string escape_markup(std::string_view text);
// The same, appended to `out`.
void append_escaped_markup(std::string& out, std::string_view text);

}  // namespace tamsel
