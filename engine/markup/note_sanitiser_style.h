#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// One declaration of a style attribute. `property` is the name as written; `value` is the
// value without comments and without white space at either end (`!important` stays in it).
struct StyleDeclaration {
    std::string property;
    std::string value;
};

// Reads the declarations of a style attribute the way a browser's CSS parser reads a
// declaration list: semicolons inside strings, brackets and escapes do not end a declaration,
// and a block or string left open runs to the end of the text. A declaration whose name is not
// a plain identifier, that has no colon, no value, or a string broken by a line end is left
// out, as a browser drops it.
std::vector<StyleDeclaration> parse_style_declarations(std::string_view style);

// The style text with only the properties that notes may carry, written as
// "name: value; name: value" with lower-case names; empty when none remains.
std::string filter_note_style(std::string_view style);

// True for the style properties that notes may carry (compared without regard to ASCII case).
bool is_note_style_property(std::string_view property);

}  // namespace tamsel
