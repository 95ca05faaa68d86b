#include "engine/notes/notes_store.h"

#include <system_error>

#include <sqlite3.h>

#include "base/clock.h"
#include "engine/notes/item_checks.h"
#include "engine/notes/write_transaction.h"

namespace tamsel::notes {

namespace fs = std::filesystem;

namespace {

// The layout of user version 2. Version 1 had no summary column.
constexpr char const* layout_sql =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS items(id TEXT "
    "PRIMARY KEY, revision INTEGER NOT NULL, body TEXT NOT NULL, summary TEXT NOT NULL); CREATE "
    "TABLE IF NOT EXISTS preferences(key TEXT PRIMARY KEY,value TEXT NOT NULL);";
constexpr char const* migrate_from_version_1_sql =
    "BEGIN; ALTER TABLE items ADD COLUMN summary TEXT NOT NULL DEFAULT '{}'; UPDATE items SET "
    "summary=json_remove(body,'$.html','$.document'); PRAGMA user_version=2; COMMIT;";
constexpr std::int64_t current_version = 2;

// Another program may hold the database for a moment (a backup tool, a second copy of this
// one starting); five seconds is long enough for it and short enough to report.
constexpr int busy_timeout_milliseconds = 5000;

// The connection keeps up to 32 MiB of pages (SQLite's default is 2 MiB): the page lists
// every note after each change, and ten thousand summaries with their bodies are several
// MiB. Memory is taken only as pages are read.
constexpr char const* cache_size_sql = "PRAGMA cache_size=-32768;";

constexpr std::string_view save_sql =
    "INSERT INTO items(id,revision,body,summary) VALUES(?1,?2,?3,json_remove(?3,'$.html','$."
    "document')) ON CONFLICT(id) DO UPDATE SET "
    "revision=excluded.revision,body=excluded.body,summary=excluded.summary";

Result<std::int64_t> user_version(sqlite::Database& db) {
    auto statement = TRY(db.prepare("PRAGMA user_version"));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    return statement.int64(0);
}

// A batch that stops half way leaves its transaction open; it is rolled back, so the file
// keeps the layout it had.
Result<void> execute_batch(sqlite::Database& db, char const* sql) {
    auto done = db.execute(sql);
    if (!done && !sqlite3_get_autocommit(db.handle()))
        (void)db.execute("ROLLBACK");
    return done;
}

}  // namespace

Result<NotesStore> NotesStore::open(fs::path const& data_folder, Clock clock) {
    auto path = data_folder / "modules" / "notes" / "personal.sqlite";
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error)
        return failure(os_error(error.value()));

    auto db = TRY(sqlite::Database::open(path, sqlite::Database::Access::CreateWritable));
    sqlite3_busy_timeout(db.handle(), busy_timeout_milliseconds);
    auto const version = TRY(user_version(db));
    if (version > current_version || version < 0)
        return failure(newer_program_text);
    TRY(execute_batch(db, layout_sql));
    TRY(execute_batch(db, version == 1 ? migrate_from_version_1_sql : "PRAGMA user_version=2;"));
    TRY(db.execute(cache_size_sql));
    if (!clock)
        clock = unix_milliseconds_now;
    NotesStore store(std::move(path), std::move(db), std::move(clock));
    (void)store.remove_backup_leftovers();  // a folder that cannot be listed keeps them
    return store;
}

std::uint64_t NotesStore::now_milliseconds() const {
    auto const now = m_clock();
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

Result<Item> NotesStore::save_item(Item item) {
    auto const document_text = TRY(check_and_clean(item));
    auto transaction = TRY(m_db.write_transaction());
    {
        auto stored = TRY(m_db.cached("SELECT revision,body FROM items WHERE id=?"));
        TRY(stored.bind_text(1, item.id));
        if (TRY(stored.step())) {
            if (TRY(stored.u64(0)) != item.revision)
                return failure(changed_elsewhere_text);
            auto before = TRY(Item::from_text(TRY(stored.text(1))));
            if (before.kind != item.kind || before.scheme != item.scheme ||
                before.passage != item.passage)
                return failure(identity_fixed_text);
        } else if (item.revision != 0) {
            return failure(changed_elsewhere_text);
        }
    }
    item.revision += 1;
    item.changed = now_milliseconds();
    TRY(write_item_row(m_db, save_sql, item.id, item.revision, item.to_body(document_text)));
    TRY(transaction.commit());
    return item;
}

Result<std::vector<Item>> NotesStore::list_summaries() {
    // Counting the rows is a walk over the table's pages; it saves moving every item while
    // the list grows.
    std::size_t rows = 0;
    {
        auto count = TRY(m_db.cached("SELECT count(*) FROM items"));
        if (TRY(count.step()))
            rows = static_cast<std::size_t>(TRY(count.u64(0)));
    }
    auto statement = TRY(m_db.cached("SELECT summary FROM items ORDER BY id"));
    return Item::from_rows(statement, rows);
}

Result<void> NotesStore::visit_summaries(std::function<void(Item const&)> const& visit) {
    auto statement = TRY(m_db.cached("SELECT summary FROM items ORDER BY id"));
    Item item;
    std::string text;
    while (TRY(statement.step())) {
        text = TRY(statement.text(0));
        TRY(Item::read_text(text, item));
        visit(item);
    }
    return {};
}

Result<Item> read_note_body(NotesStore& store, std::string_view id) {
    auto statement = TRY(store.database().cached("SELECT body FROM items WHERE id=?"));
    TRY(statement.bind_text(1, id));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    return Item::from_text(TRY(statement.text(0)));
}

}  // namespace tamsel::notes
