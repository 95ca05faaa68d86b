#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "engine/library/sqlite.h"

namespace tamsel::notes {

// Writes one item row; the summary is made by the database from the body, so the two
// always agree. `sql` is an INSERT of (?1 id, ?2 revision, ?3 body).
Result<int> write_item_row(sqlite::Database& db, std::string_view sql, std::string_view id,
                           std::uint64_t revision, std::string_view body);

}  // namespace tamsel::notes
