#include "engine/library/module_db.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "platform/files.h"

namespace tamsel {

namespace {

constexpr std::uint32_t supported_format_version = 1;

Result<void> check_single_row(sqlite::Database& db) {
    auto statement = TRY(db.prepare("SELECT count(*) FROM module"));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    if (TRY(statement.int64(0)) != 1)
        return failure("A module must contain exactly one metadata row");
    return {};
}

Result<void> check_format_version(sqlite::Database& db) {
    auto statement = TRY(db.prepare("SELECT format_version FROM module"));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    auto version = TRY(statement.u32(0));
    if (version > supported_format_version)
        return failure("Module format version " + std::to_string(version) +
                       " is newer than supported version " +
                       std::to_string(supported_format_version));
    if (version == 0)
        return failure("Unsupported module format version " + std::to_string(version));
    return {};
}

// The lengths of the metadata texts are checked before any of them is read, so that a title
// of megabytes is refused without being copied, at every refresh that meets the file again.
Result<void> check_metadata_lengths(sqlite::Database& db) {
    auto const fields = metadata_text_fields();
    std::string sql = "SELECT ";
    for (std::size_t index = 0; index < fields.size(); ++index) {
        std::string column(fields[index].name);
        std::ranges::replace(column, ' ', '_');
        sql += (index ? ",length(CAST(" : "length(CAST(") + column + " AS BLOB))";
    }
    auto statement = TRY(db.prepare(sql + " FROM module"));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    for (std::size_t index = 0; index < fields.size(); ++index) {
        int const column = static_cast<int>(index);
        if (statement.is_null(column))
            continue;  // a missing text is the later reads' to name
        if (static_cast<std::uint64_t>(TRY(statement.int64(column))) > fields[index].limit)
            return failure(metadata_too_long(fields[index].name, fields[index].limit));
    }
    return {};
}

Result<ModuleMetadata> read_metadata(sqlite::Database& db) {
    auto statement = TRY(db.prepare(
        "SELECT id,kind,title,short_name,language,direction,versification,licence,source,"
        "content_version,imported_at,importer_version,machine_read FROM module"));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    ModuleMetadata metadata;
    std::string* const texts[] = {
        &metadata.id,
        &metadata.kind,
        &metadata.title,
        &metadata.short_name,
        &metadata.language,
        &metadata.direction,
        &metadata.versification,
        &metadata.licence,
        &metadata.source,
        &metadata.content_version,
    };
    int column = 0;
    for (auto* text : texts)
        *text = TRY(statement.text(column++));
    metadata.imported_at = TRY(statement.u64(column++));
    metadata.importer_version = TRY(statement.text(column++));
    metadata.machine_read = TRY(statement.int64(column)) != 0;
    return metadata;
}

Result<void> check_location(std::filesystem::path const& path, ModuleMetadata const& metadata) {
    auto expected_folder = TRY(kind_folder(metadata.kind));
    auto folder = path.parent_path().filename().string();
    if (folder.empty() || !is_valid_utf8(folder) || folder != expected_folder)
        return failure("Module folder disagrees with stored kind " + metadata.kind);
    // The text after the last full stop of the file name; none when it has no full stop.
    auto name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || name.substr(dot + 1) != metadata.kind)
        return failure("Module extension disagrees with stored kind");
    return {};
}

// Only a regular file is opened (links followed): opening a FIFO would wait for a writer,
// and a folder would fail with SQLite's "disk I/O error".
Result<void> check_regular_file(std::filesystem::path const& path) {
    auto stamp = TRY(platform::file_stamp(path));
    if (stamp.kind == platform::FileKind::Folder)
        return failure(module_is_folder_text);
    if (stamp.kind != platform::FileKind::Regular)
        return failure(module_not_regular_text);
    return {};
}

// The tables of the format must be tables. A view, a trigger or a virtual table standing
// in the place of one could run a query of the file's own making on every read (a
// recursive view never ends), so such a file is refused before anything reads it. A table
// that is missing is left to the queries, which name it.
constexpr std::string_view format_tables[] = {"module",   "resources", "warnings",
                                              "books",    "verses",    "notes",
                                              "headings", "entries",   "commentary"};

Result<void> check_schema_tables(sqlite::Database& db) {
    auto statement = TRY(db.prepare(
        "SELECT name,type,coalesce(sql,'') LIKE 'CREATE VIRTUAL TABLE%' FROM sqlite_schema "
        "WHERE lower(name)=lower(?1)"));
    for (auto table : format_tables) {
        TRY(statement.bind_text(1, table));
        while (TRY(statement.step())) {
            auto const type = TRY(statement.text(1));
            bool const is_virtual = TRY(statement.int64(2)) != 0;
            if (type != "table" || is_virtual)
                return failure("Module table " + std::string(table) + " is not a table");
        }
        statement.reset();
    }
    return {};
}

}  // namespace

Result<ModuleDb> open_module(std::filesystem::path const& path) {
    TRY(check_regular_file(path));
    auto connection = TRY(sqlite::Database::open(path, sqlite::Database::Access::ReadOnly));
    // The file comes from outside: its schema is not trusted, nothing may write through this
    // connection, and many modules stay open at once, so the page cache is kept to 128 KiB:
    // enough for the longest chapter with Strong's markup (Psalm 119 of the KJV reads some
    // thirty pages), so that reading it again fetches nothing.
    TRY(connection.execute(
        "PRAGMA trusted_schema=OFF; PRAGMA query_only=ON; PRAGMA cache_size=-128;"));
    TRY(check_schema_tables(connection));
    TRY(check_single_row(connection));
    TRY(check_format_version(connection));
    TRY(check_metadata_lengths(connection));
    auto metadata = TRY(read_metadata(connection));
    metadata.fix_esword_versification();
    TRY(metadata.validate());
    TRY(check_location(path, metadata));

    ModuleDb db(std::move(metadata), std::move(connection));
    if (db.metadata().kind == "commentary")
        TRY(commentary_for_passage(db, VerseRef{"GEN", 1, 0, ""}));
    if (db.metadata().kind == "topics" ||
        equals_ignoring_ascii_case(db.metadata().short_name, builtin_topical_short_name))
        TRY(db.topic_index());
    return db;
}

Result<std::optional<VerseRef>> first_module_verse(ModuleDb& db) {
    // In the module's own book order: an unordered read would follow the verse index, which
    // sorts codes by bytes and so puts 1 Chronicles before Genesis.
    constexpr std::string_view first_verse =
        "SELECT v.book,v.chapter,v.verse FROM verses v JOIN books b ON b.code=v.book "
        "ORDER BY b.position,v.chapter,v.verse,v.part LIMIT 1";
    constexpr std::string_view first_article =
        "SELECT book,chapter,verse FROM commentary ORDER BY id LIMIT 1";
    for (auto query : {first_verse, first_article}) {
        auto statement = TRY(db.connection().cached(query));
        if (!TRY(statement.step()))
            continue;
        auto book = TRY(statement.text(0));
        if (book.empty())
            return failure("The first verse of the module has no book");
        auto chapter = TRY(statement.u32(1));
        auto verse = TRY(statement.u32(2));
        return std::optional<VerseRef>(VerseRef{std::move(book), chapter, verse, ""});
    }
    return std::optional<VerseRef>();
}

}  // namespace tamsel
