#include "engine/notes/write_transaction.h"

#include <sqlite3.h>

namespace tamsel::notes {

Result<int> write_item_row(sqlite::Database& db, std::string_view sql, std::string_view id,
                           std::uint64_t revision, std::string_view body) {
    auto insert = TRY(db.cached(sql));
    TRY(insert.bind_text(1, id));
    TRY(insert.bind_int64(2, static_cast<std::int64_t>(revision)));
    TRY(insert.bind_text(3, body));
    TRY(insert.run());
    return sqlite3_changes(db.handle());
}

}  // namespace tamsel::notes
