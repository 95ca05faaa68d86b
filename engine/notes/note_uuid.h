#pragma once

#include <string_view>

#include "base/uuid.h"

namespace tamsel::notes {

// Whether `text` is a UUID in one of its four standard text forms: 32 hexadecimal digits;
// 36 characters hyphenated 8-4-4-4-12; those 36 inside braces; or "urn:uuid:" (any case)
// followed by the 36. Digits in either case, any version or variant.
bool is_uuid_text(std::string_view text);

}  // namespace tamsel::notes
