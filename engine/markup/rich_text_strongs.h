#pragma once

#include <string>
#include <string_view>

namespace tamsel {

// True when `text` is a list of Strong's numbers as rich text writes them in superscript:
// "G" or "H" and ASCII digits, separated by plain spaces only ("H7225", "G1 H2"). The
// pattern is compiled once per process and shared by all threads.
bool is_strong_list(std::string_view text);

// Puts the Strong's list `strongs` (plain text) on the word before it: the last word of the
// last text in `markup` that is not only white space and not inside a `sup` element is
// wrapped in a `w` element whose `strong` attribute is the list; inside `b`, `i`, `sc` or
// `red` elements the `w` element goes inside them. Without such a word an empty `w`
// element is appended. `markup` must be what the rich-text reader writes: well-formed
// content whose text and attribute values hold no raw "<" or ">".
void attach_strong_list(std::string& markup, std::string_view strongs);

}  // namespace tamsel
