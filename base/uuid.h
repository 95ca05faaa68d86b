#pragma once

#include <string>
#include <string_view>

namespace tamsel {

// A new random (version 4) UUID in lower-case hyphenated form, drawn from the system's
// random source.
std::string random_uuid();

// The name-based (version 5, SHA-1) UUID of `name` in the URL namespace
// (6ba7b811-9dad-11d1-80b4-00c04fd430c8), in lower-case hyphenated form. The same name
// always gives the same UUID.
std::string url_name_uuid(std::string_view name);

}  // namespace tamsel
