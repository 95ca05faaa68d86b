#pragma once

// The drivers of Bibles and commentaries. A verse index carries no keys: the n-th record of a
// testament's index belongs to the n-th position of the module's numbering, so every record
// is keyed by `slot_key`.

#include <vector>

#include "base/result.h"
#include "converters/sword/module_loading.h"
#include "converters/sword/sword_entry.h"

namespace tamsel::sword {

// Every record with text, Old Testament first, each testament in index order. A testament
// without an index file is skipped; a missing data file beside an index is a failure. Fails
// with "Unknown block type", "Truncated verse index", "Verse index has {} records, numbering
// has {}", "Short nonempty verse index: {} records, expected {}", "Truncated compressed-block
// index", "Decompressed block length disagrees with index", the numbering's messages and those
// of the data files.
Result<std::vector<SwordEntry>> read_verse_keyed(DriverInput const& input);

}  // namespace tamsel::sword
