#pragma once

#include <string>
#include <string_view>

namespace tamsel::assistant {

// The text of an HTML fragment (a note) or of stored markup with every element removed and
// its text kept in place, except that script and style elements go with their contents and
// comments are dropped. The result is HTML text: "&", "<", ">" and the no-break space come
// out as "&amp;", "&lt;", "&gt;" and "&nbsp;". Nothing is added where elements stood.
std::string strip_tags(std::string_view html);

// Full Unicode lower-casing (final sigma included), for matching notes.
std::string lower_case(std::string_view text);

}  // namespace tamsel::assistant
