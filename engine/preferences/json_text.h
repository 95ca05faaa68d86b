#pragma once

#include <string>

#include "base/json.h"

namespace tamsel {

enum class JsonLayout {
    Compact,  // no spaces, no line breaks
    Pretty,   // one member or element a line, 2-space indent, "key": value
};

// JSON text in the form the settings file and the front end receive. Floats are written
// as the shortest text that reads back as the same double: whole numbers below 10^16 with
// ".0" (1280.0, 1000000000000000.0), small and large ones with a plain exponent (1e-7,
// 1e16); a float that is not finite is written as null. Strings escape only the quotation
// mark, the backslash and the characters below U+0020; invalid UTF-8 becomes U+FFFD. No
// line break follows the last closing bracket.
std::string write_json(json::Ordered const& value, JsonLayout layout);

// The float rule above for one number.
std::string float_json_text(double value);

}  // namespace tamsel
