#pragma once

#include "base/json.h"

namespace tamsel {

// Deep equality of JSON values as the settings compare them: the same kind with equal
// contents, objects member by member whatever their order. Unlike nlohmann's own operator,
// a number read as an integer never equals one read as a float, so 1 and 1.0 differ.
bool json_values_equal(json::Value const& a, json::Value const& b);

}  // namespace tamsel
