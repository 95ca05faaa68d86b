#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel::notes {

// A new random (version 4) UUID in lower-case hyphenated form, drawn from the system's
// random source.
std::string random_uuid();

// The name-based (version 5, SHA-1) UUID of `name` in the URL namespace
// (6ba7b811-9dad-11d1-80b4-00c04fd430c8), in lower-case hyphenated form. The same name
// always gives the same UUID.
std::string url_name_uuid(std::string_view name);

// `count` random ASCII letters and digits, for names of temporary files.
std::string random_name_characters(std::size_t count);

// Whether `text` is a UUID in one of its four standard text forms: 32 hexadecimal digits;
// 36 characters hyphenated 8-4-4-4-12; those 36 inside braces; or "urn:uuid:" (any case)
// followed by the 36. Digits in either case, any version or variant.
bool is_uuid_text(std::string_view text);

}  // namespace tamsel::notes
