#pragma once

// GBF and ThML write a word's Strong's number or morphology after the word
// («beginning<WH7225>»). Attaching such a code finds the last word already rendered and
// gives it the code as an attribute of its `w` element, making one when it has none.

#include <string>
#include <string_view>

namespace tamsel::sword {

// Attaches the attribute `name` (for example "strong") with `value` to the last word of the
// stored markup `output`, whose still-open elements `closing_text` would close. A value
// joins an attribute of the same name already there, after a space. Without any word, an
// empty «<w name="value"/>» is appended. A fragment that does not read as markup is left
// unchanged and the code is dropped.
void attach_to_last_word(std::string& output, std::string_view closing_text, std::string_view name,
                         std::string_view value);

}  // namespace tamsel::sword
