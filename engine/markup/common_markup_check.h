#pragma once

#include <string>
#include <string_view>

#include "engine/markup/search_parts.h"

namespace tamsel {

// A quick check for the markup that modules hold almost everywhere: the allowed elements
// and attributes written plainly (lower-case names, double or single quotes, the five
// named references, no comments, CDATA, character references, namespaces or line breaks
// inside attribute values). True means the full check accepts the fragment too; false
// means only "not decided here", and the caller runs the full check, which finds the
// fault and says where it is. No allocation; nesting deeper than a few dozen elements is
// left to the full check.
bool accepts_common_markup(std::string_view markup);

// The same check, gathering the fragment's plain text as markup_to_text gives it in the
// same pass: references resolved, a word break where a br, h, l or p begins, nothing of
// notes, the words joined by single spaces. `words` is meaningful only when the answer is
// true.
bool collect_common_markup_words(std::string_view markup, std::string& words);

// The same check, gathering in the same pass what read_search_parts reads from the
// fragment. A fragment with a carriage return is left to the XML reader. `parts` is
// meaningful only when the answer is true.
bool collect_common_search_parts(std::string_view markup, MarkupSearchParts& parts);

}  // namespace tamsel
