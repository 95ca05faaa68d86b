#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel {

// Flattens stored markup into one line of words for the search table: the text outside
// note elements, with a word break where a br, h, l or p element begins, and every run of
// white space reduced to one space (none at either end). Attribute values never add text.
// Fails only when the markup is not well-formed, with the XML reader's description; the
// other rules of validate_markup are not applied.
Result<std::string> markup_to_text(std::string_view markup);

// validate_markup and then markup_to_text of one fragment, in one pass of the quick check
// where it settles the fragment: the validator's verdict, and on success the plain text in
// `text` (a buffer the caller may reuse; its content is unspecified after a failure).
Result<void> validate_markup_to_text(std::string_view markup, std::string& text);

// The same text from the XML reader alone, without the quick path for plain fragments; for
// comparing the two.
Result<std::string> markup_to_text_in_full(std::string_view markup);

}  // namespace tamsel
