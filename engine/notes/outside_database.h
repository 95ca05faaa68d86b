#pragma once

#include "base/result.h"
#include "engine/library/sqlite.h"

namespace tamsel::notes {

// Prepares a connection to a database file that did not come from this store (a topic-notes
// file of another program, a backup in a folder the user chose) before anything of its
// schema is read: no SQL functions with side effects in its views and triggers, no writes
// of any kind, and SQLite's defensive mode against crafted files.
Result<void> guard_outside_database(sqlite::Database& db);

}  // namespace tamsel::notes
