#include "engine/documents/library_database.h"

#include <sqlite3.h>

#include <system_error>

namespace tamsel {
namespace {

constexpr char const* library_pragmas = "PRAGMA journal_mode=WAL;PRAGMA synchronous=FULL;";

// The tables and their index; a file made earlier keeps those it has.
constexpr char const* library_schema =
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

// The number of stored pages of each path in pages, so that the library pane's list reads one
// row a document instead of counting its pages on every poll. Triggers keep it in step with
// every statement that inserts, deletes or moves pages, whichever connection runs it; a file
// made without it gets it, counted from its pages, on its first open (see `add_page_counts`).
// Writers must not use INSERT OR REPLACE on pages: the replaced row leaves without its delete
// trigger.
constexpr char const* page_counts_schema =
    "CREATE TABLE page_counts(path TEXT PRIMARY KEY, pages INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO page_counts SELECT path,count(*) FROM pages WHERE path IS NOT NULL GROUP BY "
    "path;"
    "CREATE TRIGGER page_counts_insert AFTER INSERT ON pages WHEN new.path IS NOT NULL BEGIN "
    "INSERT INTO page_counts(path,pages) VALUES(new.path,1) ON CONFLICT(path) DO UPDATE SET "
    "pages=pages+1; END;"
    "CREATE TRIGGER page_counts_delete AFTER DELETE ON pages WHEN old.path IS NOT NULL BEGIN "
    "UPDATE page_counts SET pages=pages-1 WHERE path=old.path; "
    "DELETE FROM page_counts WHERE path=old.path AND pages<=0; END;"
    "CREATE TRIGGER page_counts_move AFTER UPDATE OF path ON pages WHEN old.path IS NOT "
    "new.path BEGIN "
    "UPDATE page_counts SET pages=pages-1 WHERE path=old.path; "
    "DELETE FROM page_counts WHERE path=old.path AND pages<=0; "
    "INSERT INTO page_counts(path,pages) SELECT new.path,1 WHERE new.path IS NOT NULL ON "
    "CONFLICT(path) DO UPDATE SET pages=pages+1; END;";

constexpr char const* page_counts_present =
    "SELECT count(*) FROM sqlite_master WHERE name IN "
    "('page_counts','page_counts_insert','page_counts_delete','page_counts_move')";
constexpr std::int64_t page_counts_parts = 4;

// Every object of both schemas: a file that holds them all needs nothing made.
constexpr char const* schema_present =
    "SELECT count(*) FROM sqlite_master WHERE name IN "
    "('builtins','settings','documents','pages','words','vocabulary','mentions','mention_verse',"
    "'page_counts','page_counts_insert','page_counts_delete','page_counts_move')";
constexpr std::int64_t schema_parts = 12;

Result<std::int64_t> count_of(sqlite::Database& connection, char const* sql) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.step());
    return TRY(statement.int64(0));
}

// Makes what the file lacks of the tables, and the page counts with their triggers for a file
// that lacks them (or holds only a part of them), in one transaction: a new library syncs its
// schema once instead of once a statement, and no page is stored between the count and the
// triggers. The check before it only reads, so that every later open goes without a write
// lock. IMMEDIATE takes the write lock before the file is looked at again: two connections
// that open a new or older file at once wait for each other instead of one failing.
Result<void> make_schema(sqlite::Database& connection) {
    if (TRY(count_of(connection, schema_present)) == schema_parts)
        return {};
    TRY(connection.execute("BEGIN IMMEDIATE"));
    auto made = [&]() -> Result<void> {
        TRY(connection.execute(library_schema));
        if (TRY(count_of(connection, page_counts_present)) == page_counts_parts)
            return {};
        TRY(
            connection.execute("DROP TRIGGER IF EXISTS page_counts_insert;"
                               "DROP TRIGGER IF EXISTS page_counts_delete;"
                               "DROP TRIGGER IF EXISTS page_counts_move;"
                               "DROP TABLE IF EXISTS page_counts;"));
        return connection.execute(page_counts_schema);
    }();
    if (!made) {
        (void)connection.execute("ROLLBACK");
        return made;
    }
    return connection.execute("COMMIT");
}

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
    TRY(connection.execute(library_pragmas));
    TRY(make_schema(connection));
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

// The documents and their page counts come as two scans in the same byte order of the path,
// merged here; a join would look every document up in the counts instead, which takes about
// as long as the rest of the list. One read transaction holds both scans to one state of
// the file. Count rows keyed by a blob can match no document and sort after every text.
Result<std::vector<DocumentEntry>> list_documents(Library& library) {
    auto& connection = library.connection;
    auto const reading = TRY(connection.read_transaction());
    auto documents = TRY(connection.prepare(
        "SELECT path,status FROM documents WHERE path NOT IN (SELECT path FROM builtins WHERE "
        "hidden=1) ORDER BY path"));
    auto counts = TRY(connection.prepare(
        "SELECT path,pages FROM page_counts WHERE typeof(path)='text' ORDER BY path"));
    std::vector<DocumentEntry> entries;
    std::string counted;  // the path of the count row at hand, while there is one
    bool more_counts = TRY(counts.step());
    if (more_counts)
        counted = TRY(counts.text(0));
    while (TRY(documents.step())) {
        DocumentEntry entry{TRY(documents.text(0)), TRY(documents.text(1)), 0};
        while (more_counts && counted < entry.path) {
            more_counts = TRY(counts.step());
            if (more_counts)
                counted = TRY(counts.text(0));
        }
        if (more_counts && counted == entry.path)
            entry.pages = TRY(counts.u32(1));
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<void> in_transaction(sqlite::Database& connection,
                            std::function<Result<void>()> const& change) {
    auto transaction = TRY(connection.write_transaction());
    TRY(change());
    return transaction.commit();
}

}  // namespace tamsel
