#include "engine/notes/outside_database.h"

#include <sqlite3.h>

namespace tamsel::notes {

Result<void> guard_outside_database(sqlite::Database& db) {
    if (sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK ||
        sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK)
        return failure(db.last_error());
    return db.execute("PRAGMA trusted_schema=OFF; PRAGMA query_only=ON;");
}

}  // namespace tamsel::notes
