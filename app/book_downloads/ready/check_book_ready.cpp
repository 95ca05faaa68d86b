/*
 * Copies a downloaded library book into a work folder, proves that the copy is the promised module
 * and stamps its origin into it. The module opener looks at the copy first, then its schema is
 * compared with one built in memory from module_schema, and stamp repeats that comparison inside
 * its write transaction before it changes the row. Every step names the same copy by path, and the
 * schema check and the stamp each open a connection of their own. The first failure ends the run
 * and leaves the copy where it is.
 */
#include "app/book_downloads/ready/check_book_ready.h"

#include <sqlite3.h>

#include <memory>
#include <set>
#include <tuple>

#include "app/book_downloads/book_messages.h"
#include "base/clock.h"
#include "engine/library/module_db.h"
#include "engine/library/module_metadata.h"
#include "engine/library/module_writer.h"

namespace tamsel::book_downloads {

namespace fs = std::filesystem;

namespace {

constexpr char const* provenance_required_text = "Download provenance is required";
constexpr char const* no_metadata_row_text = "The downloaded book has no metadata row";
constexpr char const* integrity_failed_text = "Module integrity check failed: ";

// Appends to the existing source text on a new line, char(10) being the line feed. There is no
// WHERE clause, so every row would be changed; stamp therefore insists on a count of exactly one.
constexpr char const* stamp_statement =
    "UPDATE module SET source=source||char(10)||?1,imported_at=?2";
// Indexes that SQLite makes by itself have a NULL definition. Reading it as empty text lets such
// an index compare equal on both sides.
constexpr char const* schema_query =
    "SELECT type,name,tbl_name,coalesce(sql,'') FROM sqlite_schema ORDER BY rowid";
// The full-text index keeps its data in tables it creates and names after itself; their
// definitions are the full-text engine's, not the module format's.
constexpr std::string_view search_shadow_prefix = "search_";

// sqlite3_close refuses to close while a statement is still open, so a Statement must be declared
// after its Connection and is then destroyed before it.
struct CloseConnection {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

struct SchemaObject {
    std::string type, name, table, sql;
    // Leaves out sql, because the full-text engine's tables are matched without it. The tuple
    // holds references and must not outlive the object.
    auto key() const { return std::tie(type, name, table); }
};

// Call it before anything else uses the connection, since SQLite keeps only the message of the
// latest call.
Error database_error(sqlite3* db) {
    return Error(sqlite3_errmsg(db));
}

// Opens an existing file, never creating it, on a connection that trusts nothing in the
// file's schema: functions in its definitions must be harmless, the schema cannot be
// written, and neither triggers nor views run.
Result<Connection> open_distrusting(fs::path const& file, int flags) {
    sqlite3* raw = nullptr;
    int const opened = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands out a connection even when opening fails, so it is owned before the
    // result is looked at. Only a null one needs the general text for the error code.
    Connection db(raw);
    if (opened != SQLITE_OK)
        return failure(db ? database_error(db.get()) : Error(sqlite3_errstr(opened)));
    for (int const option : {SQLITE_DBCONFIG_TRUSTED_SCHEMA, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                             SQLITE_DBCONFIG_ENABLE_VIEW}) {
        if (sqlite3_db_config(db.get(), option, 0, nullptr) != SQLITE_OK)
            return failure(database_error(db.get()));
    }
    if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK)
        return failure(database_error(db.get()));
    if (sqlite3_exec(db.get(), "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure(database_error(db.get()));
    return db;
}

Result<Statement> prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // The length is passed along because a string_view need not end in a null character.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK)
        return failure(database_error(db));
    return Statement(raw);
}

std::string column_text(sqlite3_stmt* statement, int column) {
    // The text is asked for before its byte count, so the count belongs to the UTF-8 form. NULL
    // becomes an empty string.
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(statement, column));
    return text ? std::string(text,
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

Result<std::vector<SchemaObject>> read_schema(sqlite3* db) {
    auto statement = TRY(prepare(db, schema_query));
    std::vector<SchemaObject> objects;
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        objects.push_back({column_text(statement.get(), 0), column_text(statement.get(), 1),
                           column_text(statement.get(), 2), column_text(statement.get(), 3)});
    }
    // Any end other than SQLITE_DONE means the list may be incomplete. Returning it would let
    // objects that were not read escape the comparison.
    if (step != SQLITE_DONE)
        return failure(database_error(db));
    return objects;
}

// What the module format itself creates: the schema of a module made here and now.
Result<std::vector<SchemaObject>> format_schema() {
    sqlite3* raw = nullptr;
    int const opened =
        sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Connection db(raw);
    if (opened != SQLITE_OK)
        return failure(db ? database_error(db.get()) : Error(sqlite3_errstr(opened)));
    std::string const schema(module_schema);
    if (sqlite3_exec(db.get(), schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure(database_error(db.get()));
    return read_schema(db.get());
}

// Every object of the file's schema must be one the module format has, defined as the
// format defines it; the full-text engine's own tables are matched by name.
Result<void> check_format_objects(sqlite3* db) {
    // The comparison runs one way: an object the format lacks is refused, but one that the file
    // lacks is not reported here.
    auto const allowed = TRY(format_schema());
    for (auto const& object : TRY(read_schema(db))) {
        bool const known = std::ranges::any_of(allowed, [&](SchemaObject const& format) {
            if (format.key() != object.key())
                return false;
            // Definitions must agree byte for byte, so even different spacing is refused. The name
            // rule covers tables alone, and the format must still have a table of that name; a
            // trigger called "search_x" gains nothing from its prefix.
            return format.sql == object.sql ||
                   (object.type == "table" && object.name.starts_with(search_shadow_prefix));
        });
        if (!known)
            return failure("The downloaded book holds more than a module (the " + object.type +
                           " " + object.name + "). Nothing was installed");
    }
    return {};
}

// The module opener's proof, read-only, with its location messages turned into the one a
// user can act on: a file of another kind lands in the wrong folder for the opener.
Result<void> check_promised_module(CatalogEntry const& entry, fs::path const& copy) {
    auto opened = open_module(copy);
    if (!opened) {
        // The copy's folder and extension were built from the entry's kind, so either disagreement
        // means that the file holds another kind. The test depends on the opener's exact wording;
        // with other wording the opener's own message is passed on.
        auto const& message = opened.error().message();
        if (message.starts_with("Module folder disagrees with stored kind") ||
            message.starts_with("Module extension disagrees with stored kind"))
            return failure(different_library_book_text);
        return failure(std::move(opened).error());
    }
    if (opened->metadata().id != entry.source_id || opened->metadata().kind != entry.kind)
        return failure(different_library_book_text);
    return {};
}

// The stamp runs inside one write transaction that first checks the schema again, so the
// file that is changed is the file that was checked.
Result<void> stamp(fs::path const& copy, std::string const& provenance, std::int64_t seconds) {
    auto db = TRY(open_distrusting(copy, SQLITE_OPEN_READWRITE));
    // IMMEDIATE takes the write lock before the schema is read, so no other connection can write
    // between the check and the update. Each return before COMMIT closes the connection, which
    // rolls the transaction back.
    if (sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure(database_error(db.get()));
    TRY(check_format_objects(db.get()));
    auto statement = TRY(with_context(prepare(db.get(), stamp_statement), no_metadata_row_text));
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text. Parameters count from 1,
    // matching ?1 and ?2 in the statement.
    sqlite3_bind_text(statement.get(), 1, provenance.data(), static_cast<int>(provenance.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement.get(), 2, seconds);
    if (sqlite3_step(statement.get()) != SQLITE_DONE)
        return failure(Error(no_metadata_row_text, {sqlite3_errmsg(db.get())}));
    // No row or several rows both fail here, before COMMIT, so the update is undone.
    if (sqlite3_changes(db.get()) != 1)
        return failure(no_metadata_row_text);
    statement.reset();
    if (sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure(database_error(db.get()));

    // Runs after COMMIT and so covers the stamped file; a failure here does not take the stamp
    // back. A sound file gives the single row "ok", otherwise only the first problem is reported.
    auto check = TRY(prepare(db.get(), "PRAGMA integrity_check"));
    if (sqlite3_step(check.get()) != SQLITE_ROW)
        return failure(database_error(db.get()));
    auto const verdict = column_text(check.get(), 0);
    if (verdict != "ok")
        return failure(integrity_failed_text + verdict);
    return {};
}

}  // namespace

// With source "S", address "U", no version, time 5 and digest "ab" the result is "S; U; module
// format revision not stated; downloaded at Unix time 5; sha256=ab".
std::string library_provenance(CatalogEntry const& entry, std::int64_t seconds,
                               std::string_view digest) {
    return entry.source + "; " + entry.url + "; module format revision " +
           (entry.version.empty() ? std::string("not stated") : entry.version) +
           "; downloaded at Unix time " + std::to_string(seconds) +
           "; sha256=" + std::string(digest);
}

Result<fs::path> check_book_ready(CatalogEntry const& entry, fs::path const& book_file,
                                  fs::path const& work_folder, std::string_view digest,
                                  std::atomic<bool> const& cancel) {
    auto const folder = TRY(kind_folder(entry.kind));
    auto const target_folder = work_folder / "converted" / folder;
    auto const copy = target_folder / (entry.source_id + "." + entry.kind);
    std::error_code error;
    fs::create_directories(target_folder, error);
    // Without an overwrite option copy_file fails when the copy already exists, so each run needs
    // a fresh work folder. Both steps share one error code, and the copy is skipped if the folders
    // could not be made.
    if (!error)
        fs::copy_file(book_file, copy, error);
    if (error)
        return failure(os_error(error.value()));
    // The only look at the cancel flag: once past it, the checks and the stamp run to their end.
    if (cancel.load())
        return failure(download_cancelled_text);

    // One clock reading serves both the provenance text and imported_at, so the two agree.
    auto const seconds = unix_seconds_now();
    auto const provenance = library_provenance(entry, seconds, digest);
    if (provenance.empty() || provenance.find('\0') != std::string::npos)
        return failure(provenance_required_text);

    TRY(check_promised_module(entry, copy));
    {
        // The block closes this read-only connection before stamp opens the copy for writing.
        auto db = TRY(open_distrusting(copy, SQLITE_OPEN_READONLY));
        TRY(check_format_objects(db.get()));
    }
    TRY(stamp(copy, provenance, seconds));
    return copy;
}

}  // namespace tamsel::book_downloads
