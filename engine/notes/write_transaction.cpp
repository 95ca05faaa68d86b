#include "engine/notes/write_transaction.h"

#include <sqlite3.h>

namespace tamsel::notes {

Result<WriteTransaction> WriteTransaction::begin(sqlite::Database& db) {
    TRY(TRY(db.cached("BEGIN DEFERRED")).run());
    return WriteTransaction(&db);
}

WriteTransaction::~WriteTransaction() {
    // After a failed COMMIT the transaction may still be open; a rollback of one that
    // SQLite already ended is refused harmlessly.
    if (m_db && !sqlite3_get_autocommit(m_db->handle()))
        (void)m_db->execute("ROLLBACK");
}

Result<void> WriteTransaction::commit() {
    TRY(TRY(m_db->cached("COMMIT")).run());
    m_db = nullptr;
    return {};
}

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
