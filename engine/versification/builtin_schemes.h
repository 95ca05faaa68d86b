#pragma once

#include <string_view>

#include "engine/versification/builtin_texts.h"
#include "engine/versification/versification.h"

namespace tamsel {

// The shared built-in scheme of a three-letter code (org, eng, lxx, vul, rsc, rso; exact
// case), or null for any other text. Each scheme is built from its shipped text on the
// first call for its code, once even when threads ask together, and lives until the
// process ends. A shipped text that fails to read ends the program.
SharedVersification load_builtin_scheme(std::string_view code);

// Reads one shipped text into its scheme, with the known fault of the published Vulgate
// text put right. The work of a first load, without sharing the result.
Result<Versification> read_builtin_text(BuiltinText const& builtin);

}  // namespace tamsel
