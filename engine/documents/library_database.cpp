#include "engine/documents/library_database.h"

#include <sqlite3.h>

#include <system_error>

namespace tamsel {
namespace {

// Runs statement by statement on every open; a file made earlier keeps its tables.
constexpr char const* library_schema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS builtins(path TEXT PRIMARY KEY, id TEXT UNIQUE NOT NULL, hidden "
    "INTEGER NOT NULL DEFAULT 0, information TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS settings(id INTEGER PRIMARY KEY CHECK(id=1), value TEXT NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS documents(path TEXT PRIMARY KEY, stamp TEXT NOT NULL, status "
    "TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS pages(path TEXT, number INTEGER, text TEXT, machine INTEGER, "
    "PRIMARY KEY(path,number));"
    "CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(path UNINDEXED,page UNINDEXED,text "
    "UNINDEXED,machine UNINDEXED,folded,exact,strong);"
    "CREATE TABLE IF NOT EXISTS vocabulary(token TEXT,exact INTEGER,PRIMARY KEY(token,exact)) "
    "WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS mentions(path TEXT,page INTEGER,book TEXT,chapter "
    "INTEGER,first INTEGER,last INTEGER);"
    "CREATE INDEX IF NOT EXISTS mention_verse ON mentions(book,chapter,first,last);";

}  // namespace

Result<Library> open_library(std::filesystem::path const& data_folder) {
    std::error_code error;
    std::filesystem::create_directories(data_folder, error);
    if (error)
        return failure(os_error(error.value()));
    auto connection = TRY(sqlite::Database::open(data_folder / library_file_name,
                                                 sqlite::Database::Access::CreateWritable));
    if (sqlite3_busy_timeout(connection.handle(), library_busy_timeout_ms) != SQLITE_OK)
        return failure(connection.last_error());
    TRY(connection.execute(library_schema));
    return Library{data_folder, std::move(connection)};
}

Result<void> delete_document_rows(sqlite::Database& connection, std::string_view path) {
    for (char const* sql :
         {"DELETE FROM documents WHERE path=?1", "DELETE FROM pages WHERE path=?1",
          "DELETE FROM words WHERE path=?1", "DELETE FROM mentions WHERE path=?1"}) {
        auto statement = TRY(connection.cached(sql));
        TRY(statement.bind_text(1, path));
        TRY(statement.run());
    }
    return {};
}

Result<std::vector<DocumentEntry>> list_documents(Library& library) {
    auto statement = TRY(library.connection.prepare(
        "SELECT d.path,d.status,(SELECT count(*) FROM pages p WHERE p.path=d.path) FROM "
        "documents d WHERE d.path NOT IN (SELECT path FROM builtins WHERE hidden=1) ORDER BY "
        "d.path"));
    std::vector<DocumentEntry> entries;
    while (TRY(statement.step()))
        entries.push_back({TRY(statement.text(0)), TRY(statement.text(1)), TRY(statement.u32(2))});
    return entries;
}

Result<void> in_transaction(sqlite::Database& connection,
                            std::function<Result<void>()> const& change) {
    auto transaction = TRY(connection.write_transaction());
    TRY(change());
    return transaction.commit();
}

}  // namespace tamsel
