/*
 * Turns module content held in memory into one SQLite file. The path runs from checked metadata to
 * a locked temporary file, then through a connection that lays down the schema, fills it in one
 * transaction and checks the result, and ends with the move to the final name. Errors climb out
 * through TRY, so the first one skips whatever follows and the move is reached only after both
 * integrity checks. Rows go in parent first, because the foreign keys are enforced while the file
 * is built. Verses, entries and commentary share one prepared search statement and one buffer of
 * plain text.
 */
#include "engine/library/module_writer.h"

#include <cerrno>
#include <limits>

#include <sqlite3.h>

#include "engine/library/sqlite.h"
#include "engine/markup/markup_to_text.h"
#include "engine/markup/stored_markup.h"
#include "platform/files.h"

namespace tamsel {

std::string_view const module_schema =
    "\n"
    "PRAGMA foreign_keys=ON;\n"
    "CREATE TABLE module(format_version INTEGER NOT NULL,id TEXT PRIMARY KEY,kind TEXT NOT "
    "NULL,title TEXT NOT NULL,short_name TEXT NOT NULL,language TEXT NOT NULL,direction TEXT NOT "
    "NULL,versification TEXT NOT NULL,licence TEXT NOT NULL,source TEXT NOT NULL,content_version "
    "TEXT NOT NULL,imported_at INTEGER NOT NULL,importer_version TEXT NOT NULL,machine_read "
    "INTEGER NOT NULL CHECK(machine_read IN(0,1)));\n"
    "CREATE TABLE resources(key TEXT PRIMARY KEY, data TEXT NOT NULL);\n"
    "CREATE TABLE warnings(ordinal INTEGER PRIMARY KEY,message TEXT NOT NULL);\n"
    "CREATE TABLE books(code TEXT PRIMARY KEY,position INTEGER UNIQUE NOT NULL,name TEXT NOT "
    "NULL);\n"
    "CREATE TABLE verses(book TEXT REFERENCES books(code),chapter INTEGER NOT NULL "
    "CHECK(chapter>0),verse INTEGER NOT NULL CHECK(verse>=0),part TEXT NOT NULL,end_verse INTEGER "
    "NOT NULL CHECK(end_verse>=verse),markup TEXT NOT NULL,paragraph INTEGER NOT NULL,PRIMARY "
    "KEY(book,chapter,verse,part));\n"
    "CREATE TABLE notes(book TEXT,chapter INTEGER,verse INTEGER,part TEXT,ordinal INTEGER,marker "
    "TEXT,kind TEXT,markup TEXT,PRIMARY KEY(book,chapter,verse,part,ordinal),FOREIGN "
    "KEY(book,chapter,verse,part) REFERENCES verses(book,chapter,verse,part));\n"
    "CREATE TABLE headings(book TEXT,chapter INTEGER,verse INTEGER,part TEXT,ordinal "
    "INTEGER,markup TEXT,PRIMARY KEY(book,chapter,verse,part,ordinal),FOREIGN "
    "KEY(book,chapter,verse,part) REFERENCES verses(book,chapter,verse,part));\n"
    "CREATE TABLE entries(key TEXT PRIMARY KEY,sort_key TEXT NOT NULL,strong TEXT NOT "
    "NULL,markup TEXT NOT NULL);\n"
    "CREATE INDEX entry_sort ON entries(sort_key);\n"
    "CREATE TABLE commentary(id INTEGER PRIMARY KEY,book TEXT,chapter INTEGER,verse "
    "INTEGER,end_book TEXT,end_chapter INTEGER,end_verse INTEGER,markup TEXT);\n"
    "CREATE VIRTUAL TABLE search USING fts5(category UNINDEXED,key UNINDEXED,text);\n";

namespace {

// A name of six random letters and digits is drawn again when it exists; past this many
// attempts the folder is full of leftovers and the write gives up.
constexpr int max_temporary_attempts = 65'536;

// Returns the file created and locked, or the first error that another name would not cure. The
// folder must exist by then; `write_module` creates it beforehand.
Result<platform::TemporaryFile> create_import_file(std::filesystem::path const& folder) {
    // A name that exists is drawn again, and so is one that a cleaner took away between its
    // creation and its lock (it then reads as missing).
    auto const exists = os_error(EEXIST);
    auto const taken = os_error(ENOENT);
    for (int attempt = 0; attempt < max_temporary_attempts; ++attempt) {
        auto file = platform::TemporaryFile::create_exclusive(
            folder / (std::string(import_prefix) + platform::random_name(6)),
            platform::TemporaryFile::Lock::Exclusive);
        // Success and unexpected errors both leave at once; only the two codes above lead to
        // another draw.
        if (file || (file.error() != exists && file.error() != taken))
            return file;
    }
    return failure("too many temporary files exist");
}

// Accepts exactly three bytes, each an ASCII capital or a digit: "1CO" passes, "Gen" and "GENE" do
// not. The plain range tests do not depend on the locale, as isalnum would.
bool valid_book_code(std::string_view code) {
    if (code.size() != 3)
        return false;
    for (char c : code) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

Result<void> insert_metadata(sqlite::Database& db, ModuleMetadata const& metadata) {
    // SQLite integers are signed 64-bit numbers. A time above 2^63-1 would turn negative in the
    // cast further down, so it is refused here.
    if (metadata.imported_at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return failure("Module import time " + std::to_string(metadata.imported_at) +
                       " is out of range");
    // The literal 1 fills format_version, the first of the fourteen columns, so parameter ?1 lands
    // in the second column, id.
    auto statement =
        TRY(db.prepare("INSERT INTO module VALUES(1,?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)"));
    // The order must follow the columns from id to content_version. These ten texts take
    // parameters 1 to 10, which leaves 11 for imported_at, 12 for importer_version and 13 for
    // machine_read; a swapped pair would still compile and store wrong data.
    std::string_view const texts[] = {
        metadata.id,
        metadata.kind,
        metadata.title,
        metadata.short_name,
        metadata.language,
        metadata.direction,
        metadata.versification,
        metadata.licence,
        metadata.source,
        metadata.content_version,
    };
    int index = 1;
    for (auto text : texts)
        TRY(statement.bind_text(index++, text));
    TRY(statement.bind_int64(index++, static_cast<std::int64_t>(metadata.imported_at)));
    TRY(statement.bind_text(index++, metadata.importer_version));
    TRY(statement.bind_int64(index, metadata.machine_read ? 1 : 0));
    return statement.run();
}

// Each resource is validated before it is turned into JSON, so a bad one never reaches its row.
// Two resources with the same key break the primary key and end the write.
Result<void> insert_resources(sqlite::Database& db, std::vector<Resource> const& resources) {
    for (auto const& resource : resources) {
        TRY(resource.validate());
        auto data = TRY(resource.to_json());
        auto statement = TRY(db.prepare("INSERT INTO resources VALUES(?1,?2)"));
        TRY(statement.bind_text(1, resource.key));
        TRY(statement.bind_text(2, data));
        TRY(statement.run());
    }
    return {};
}

Result<void> insert_warnings(sqlite::Database& db, std::vector<std::string> const& warnings) {
    // The ordinal is the index in the list, counted from 0, so sorting by it gives back the order
    // of the warnings.
    for (std::size_t ordinal = 0; ordinal < warnings.size(); ++ordinal) {
        auto statement = TRY(db.prepare("INSERT INTO warnings VALUES(?1,?2)"));
        TRY(statement.bind_int64(1, static_cast<std::int64_t>(ordinal)));
        TRY(statement.bind_text(2, warnings[ordinal]));
        TRY(statement.run());
    }
    return {};
}

// Stores the list order as `position`, counted from 0. This must run before any verse is inserted,
// since verses.book refers to books.code. A code that appears twice fails on the primary key.
Result<void> insert_books(sqlite::Database& db,
                          std::vector<std::pair<std::string, std::string>> const& books) {
    for (std::size_t position = 0; position < books.size(); ++position) {
        auto const& [code, name] = books[position];
        if (!valid_book_code(code))
            return failure("Invalid book code: " + code);
        // The limit is compared with the size in bytes, so a name in a non-Latin script reaches it
        // with fewer characters.
        if (name.size() > metadata_text_limit)
            return failure(metadata_too_long("book name", metadata_text_limit));
        auto statement = TRY(db.prepare("INSERT INTO books VALUES(?1,?2,?3)"));
        TRY(statement.bind_text(1, code));
        TRY(statement.bind_int64(2, static_cast<std::int64_t>(position)));
        TRY(statement.bind_text(3, name));
        TRY(statement.run());
    }
    return {};
}

// The four statements every verse row uses, prepared once for the whole pass, and the
// buffers of one row's search key and plain text. Texts are bound without a copy: each
// stays alive and unchanged until its parameter is bound again for the next row.
struct VerseStatements {
    sqlite::Statement verse;
    sqlite::Statement note;
    sqlite::Statement heading;
    sqlite::Statement search;
    std::string key;
    // Filled by `validate_markup_to_text` and read by `insert_search_row`, so each row has to do
    // the first before the second.
    std::string text;
};

// Verses, notes and headings all begin with book, chapter, verse and part, so one routine binds
// parameters 1 to 4 for the three of them and their own columns start at 5. The reference must
// outlive the run, as its texts are not copied.
Result<void> bind_address(sqlite::Statement& statement, VerseRef const& reference) {
    TRY(statement.bind_text_unowned(1, reference.book));
    TRY(statement.bind_int64(2, reference.chapter));
    TRY(statement.bind_int64(3, reference.verse));
    TRY(statement.bind_text_unowned(4, reference.part));
    return {};
}

// The search row of markup whose plain text is in `statements.text`.
Result<void> insert_search_row(VerseStatements& statements, std::string_view category,
                               std::string_view key) {
    // One statement serves three categories in turn. All three parameters are bound anew for each
    // row, so nothing of the former row is carried over.
    auto& search = statements.search;
    TRY(search.bind_text_unowned(1, category));
    TRY(search.bind_text_unowned(2, key));
    TRY(search.bind_text_unowned(3, statements.text));
    return search.run();
}

// Book GEN, chapter 1, verse 3 and part "a" give "GEN 1:3a"; with an empty part the key is "GEN
// 1:3". Assigning into the caller's string lets its storage be used again from verse to verse.
void set_verse_search_key(std::string& key, VerseRef const& reference) {
    key.assign(reference.book);
    key += ' ';
    key += std::to_string(reference.chapter);
    key += ':';
    key += std::to_string(reference.verse);
    key += reference.part;
}

// The verse row goes in before its notes and headings, whose foreign keys name its address. Bad
// markup in a note is found only after the verse is stored; the rollback of the whole transaction
// then removes that row too.
Result<void> insert_verse(VerseStatements& statements, ChapterVerse const& verse) {
    // One pass checks the markup and takes its plain text for the search row.
    TRY(validate_markup_to_text(verse.markup, statements.text));
    auto& row = statements.verse;
    TRY(bind_address(row, verse.reference));
    // The table's check wants end_verse to be no less than verse: 4 to 6 is stored, 6 to 4 makes
    // `run` fail.
    TRY(row.bind_int64(5, verse.end_verse));
    TRY(row.bind_text_unowned(6, verse.markup));
    TRY(row.bind_int64(7, verse.paragraph ? 1 : 0));
    TRY(row.run());
    set_verse_search_key(statements.key, verse.reference);
    TRY(insert_search_row(statements, "verse", statements.key));
    // The ordinal starts again at 0 for each verse and completes the primary key, so two notes on
    // one verse are rows 0 and 1.
    for (std::size_t ordinal = 0; ordinal < verse.notes.size(); ++ordinal) {
        auto const& note = verse.notes[ordinal];
        // Notes and headings are checked but get no search row, so their plain text is not taken.
        TRY(validate_markup(note.markup));
        auto& insert = statements.note;
        TRY(bind_address(insert, verse.reference));
        TRY(insert.bind_int64(5, static_cast<std::int64_t>(ordinal)));
        TRY(insert.bind_text_unowned(6, note.marker));
        TRY(insert.bind_text_unowned(7, note.kind));
        TRY(insert.bind_text_unowned(8, note.markup));
        TRY(insert.run());
    }
    for (std::size_t ordinal = 0; ordinal < verse.headings.size(); ++ordinal) {
        TRY(validate_markup(verse.headings[ordinal]));
        auto& insert = statements.heading;
        TRY(bind_address(insert, verse.reference));
        TRY(insert.bind_int64(5, static_cast<std::int64_t>(ordinal)));
        TRY(insert.bind_text_unowned(6, verse.headings[ordinal]));
        TRY(insert.run());
    }
    return {};
}

// The markup check leaves the plain text in `statements.text`, where it waits until the entry's
// own row is stored and the search row picks it up. A repeated key fails at the first of these two
// inserts.
Result<void> insert_entries(sqlite::Database& db, VerseStatements& statements,
                            std::vector<ModuleEntry> const& entries) {
    for (auto const& entry : entries) {
        TRY(validate_markup_to_text(entry.markup, statements.text));
        auto statement = TRY(db.prepare("INSERT INTO entries VALUES(?1,?2,?3,?4)"));
        TRY(statement.bind_text(1, entry.key));
        TRY(statement.bind_text(2, entry.sort_key));
        TRY(statement.bind_text(3, entry.strong));
        TRY(statement.bind_text(4, entry.markup));
        TRY(statement.run());
        TRY(insert_search_row(statements, "entry", entry.key));
    }
    return {};
}

// An article's id is its index in the list, from 0, and the search row carries the same number as
// text. The table has no foreign key, so an article may cover verses that the module does not
// hold.
Result<void> insert_commentary(sqlite::Database& db, VerseStatements& statements,
                               std::vector<CommentaryEntry> const& commentary) {
    for (std::size_t id = 0; id < commentary.size(); ++id) {
        auto const& article = commentary[id];
        TRY(validate_markup_to_text(article.markup, statements.text));
        auto statement = TRY(db.prepare("INSERT INTO commentary VALUES(?1,?2,?3,?4,?5,?6,?7,?8)"));
        TRY(statement.bind_int64(1, static_cast<std::int64_t>(id)));
        TRY(statement.bind_text(2, article.start.book));
        TRY(statement.bind_int64(3, article.start.chapter));
        TRY(statement.bind_int64(4, article.start.verse));
        TRY(statement.bind_text(5, article.end.book));
        TRY(statement.bind_int64(6, article.end.chapter));
        TRY(statement.bind_int64(7, article.end.verse));
        TRY(statement.bind_text(8, article.markup));
        TRY(statement.run());
        // The number is kept in the shared buffer because the search statement goes on pointing at
        // these bytes after the call, until the next bind.
        statements.key = std::to_string(id);
        TRY(insert_search_row(statements, "commentary", statements.key));
    }
    return {};
}

// Everything between the schema and the commit, inside one transaction.
Result<void> insert_content(sqlite::Database& db, ModuleContent const& content) {
    TRY(insert_metadata(db, content.metadata));
    TRY(insert_resources(db, content.resources));
    TRY(insert_warnings(db, content.warnings));
    TRY(insert_books(db, content.books));
    auto verse = TRY(db.prepare("INSERT INTO verses VALUES(?1,?2,?3,?4,?5,?6,?7)"));
    auto note = TRY(db.prepare("INSERT INTO notes VALUES(?1,?2,?3,?4,?5,?6,?7,?8)"));
    auto heading = TRY(db.prepare("INSERT INTO headings VALUES(?1,?2,?3,?4,?5,?6)"));
    auto search = TRY(db.prepare("INSERT INTO search(category,key,text) VALUES(?1,?2,?3)"));
    // The four statements have the same type, so only their order here ties each to its member.
    // They are destroyed when this function returns, before the caller commits.
    VerseStatements statements{
        std::move(verse), std::move(note), std::move(heading), std::move(search), {}, {}};
    for (auto const& verse : content.verses)
        TRY(insert_verse(statements, verse));
    TRY(insert_entries(db, statements, content.entries));
    TRY(insert_commentary(db, statements, content.commentary));
    return {};
}

// The temporary file is flushed through its own handle before it is moved into place, and a
// write that fails or dies midway leaves only a temporary that nothing opens, so the
// connection that builds it needs neither its own syncs nor a journal on disk. A larger
// page cache keeps the full-text index from spilling pages while the one transaction runs.
constexpr char const* build_pragmas =
    "PRAGMA synchronous=OFF;PRAGMA journal_mode=MEMORY;PRAGMA cache_size=-32768;";

// Builds and checks the module in the open temporary file; the connection is closed when
// this returns, whatever the outcome.
Result<void> build_module(std::filesystem::path const& file, ModuleContent const& content) {
    auto db = TRY(sqlite::Database::open(file, sqlite::Database::Access::CreateWritable));
    // These settings come before the transaction because SQLite does not change the synchronous
    // level inside one. A negative cache size counts KiB, so -32768 allows 32 MiB.
    TRY(db.execute(build_pragmas));
    TRY(db.execute(module_schema));
    {
        // Rolled back unless committed, before the connection closes.
        auto transaction = TRY(db.write_transaction());
        TRY(insert_content(db, content));
        TRY(transaction.commit());
    }
    auto integrity = TRY(module_integrity_check(db));
    if (integrity != "ok")
        return failure("Module integrity check failed: " + integrity);
    // In FTS5, an insert into the column named after the table is a command and adds no row. This
    // one compares the index with the stored text and reports a mismatch as an error, so there is
    // no result to read.
    TRY(db.execute("INSERT INTO search(search) VALUES('integrity-check')"));
    return {};
}

}  // namespace

void remove_abandoned_imports(std::filesystem::path const& root) {
    for (auto const& [kind, folder] : kind_folders())
        (void)platform::remove_abandoned_temporaries(root / folder, import_prefix);
}

Result<std::string> module_integrity_check(sqlite::Database& db) {
    auto statement = TRY(db.prepare("PRAGMA integrity_check"));
    // A damaged file can yield several rows, one for each problem; only the first is read. No row
    // at all counts as a failure, not as a sound file.
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    return statement.text(0);
}

Result<std::filesystem::path> write_module(std::filesystem::path const& root,
                                           ModuleContent const& content) {
    // Checked before anything on disk is touched, because the id and the kind become parts of the
    // path.
    TRY(content.metadata.validate());
    auto folder_name = TRY(kind_folder(content.metadata.kind));
    auto folder = root / folder_name;
    std::error_code error;
    // The return value is false for a folder that already exists, so only the error code tells a
    // failure.
    std::filesystem::create_directories(folder, error);
    if (error)
        return failure(os_error(error.value()));
    // The kind is appended as text, so an id with a dot stays whole, where replace_extension would
    // cut it at the last dot.
    auto target = folder / (content.metadata.id + "." + content.metadata.kind);

    (void)platform::remove_abandoned_temporaries(folder, import_prefix);
    auto temporary = TRY(create_import_file(folder));
    // An absolute path keeps a root that begins with "file:" from reading as a URI.
    auto database_path = std::filesystem::absolute(temporary.path(), error);
    if (error)
        return failure(os_error(error.value()));
    TRY(build_module(database_path, content));
    // `build_module` has closed its connection by now, so SQLite no longer has the file open when
    // it is moved.
    TRY(std::move(temporary).persist(target, platform::TemporaryFile::Replace::Yes));
    return target;
}

}  // namespace tamsel
