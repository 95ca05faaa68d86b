#pragma once

// The driver of general books: records hang in a tree and are keyed by the path of titles
// from the root down to them.

#include <vector>

#include "base/result.h"
#include "converters/sword/module_loading.h"
#include "converters/sword/sword_entry.h"

namespace tamsel::sword {

// Every node with text in index order, keyed by the non-empty titles from the root down,
// joined with " / ". Nodes without text give no entry but lend their titles to their
// descendants. Fails with "Incomplete book index", "Book node outside index", "Unterminated
// book title", "Cycle in book index", "Book parent outside index", "Invalid book parent
// offset" and the messages of the data files.
Result<std::vector<SwordEntry>> read_general_book(DriverInput const& input);

}  // namespace tamsel::sword
