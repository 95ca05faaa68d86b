#pragma once

// The dump of a loaded module: one compact JSON document with its configuration and, for
// every record, its key, its text and what the reading of its markup found. Members keep a
// fixed order, so that people and tests can compare dumps as text.

#include <functional>
#include <string_view>

#include "base/result.h"
#include "converters/sword/module_loading.h"

namespace tamsel::sword {

// Takes the document piece by piece; its failure (the output's error text) ends the dump.
using DumpOutput = std::function<Result<void>(std::string_view)>;

// Writes the document without a final line feed, one record at a time, so that a whole
// Bible's document is never held at once. Fails only as the output does.
Result<void> write_dump(DumpOutput const& out, SwordModule const& module);

}  // namespace tamsel::sword
