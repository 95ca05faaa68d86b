#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel {

// What the search index takes from a stored markup fragment: its plain text, every text
// node in document order with references resolved and line ends as XML gives them, one
// space where a `br` element stands, note text included and white space kept as it is; and
// the values of the `strong` attributes of every `w` element, in document order.
struct MarkupSearchParts {
    std::string text;
    std::vector<std::string> strong;
};

// The parts of a well-formed fragment, whether or not its elements are allowed: the quick
// check's pass for plain markup, else the XML reader's. Fails with the XML reader's message.
Result<MarkupSearchParts> read_search_parts(std::string_view markup);

// The same from the XML reader alone; for comparing the two.
Result<MarkupSearchParts> read_search_parts_in_full(std::string_view markup);

// The parts of a fragment that validate_markup accepts, or its first fault, from one pass
// for plain markup.
Result<MarkupSearchParts> validate_and_read_search_parts(std::string_view markup);

}  // namespace tamsel
