#include "engine/search/search_index.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "base/text.h"
#include "engine/library/module_db.h"
#include "engine/markup/search_parts.h"
#include "engine/search/batch_stream.h"
#include "engine/search/index_files.h"
#include "engine/search/open_indexes.h"
#include "engine/search/search_tokens.h"
#include "platform/files.h"

namespace tamsel {

namespace {

constexpr char const* schema =
    "CREATE TABLE source(stamp TEXT); CREATE TABLE records(id INTEGER PRIMARY KEY, book TEXT, "
    "chapter INTEGER, verse INTEGER, part TEXT, label TEXT, markup TEXT, text TEXT); CREATE "
    "VIRTUAL TABLE words USING fts5(folded, exact, strong); CREATE TABLE vocabulary(token "
    "TEXT, exact INTEGER, PRIMARY KEY(token,exact)) WITHOUT ROWID;";

constexpr char const* verse_rows =
    "SELECT book,chapter,verse,part,'' AS label,markup FROM verses ORDER BY (SELECT position "
    "FROM books WHERE code=book),chapter,verse,part";
// The same rows in the same order, read book by book along the tables' keys instead of
// sorted whole first: the first record comes at once, and the whole module is never held in
// a sort. It equals the query above only when every verse's book is listed once (a verse
// of no listed book comes first there and not at all here), which `plain_books` checks.
constexpr char const* verse_rows_by_book =
    "SELECT v.book,v.chapter,v.verse,v.part,'' AS label,v.markup FROM books b CROSS JOIN "
    "verses v ON v.book=b.code ORDER BY b.position,v.chapter,v.verse,v.part";
constexpr char const* plain_books =
    "SELECT (SELECT count(*)=count(DISTINCT code) FROM books) AND NOT EXISTS(SELECT 1 FROM "
    "verses WHERE book IS NULL OR book NOT IN (SELECT code FROM books))";
constexpr char const* entry_rows =
    "SELECT '' AS book,0 AS chapter,0 AS verse,'' AS part,key AS label,markup FROM entries "
    "ORDER BY sort_key,key";
constexpr char const* commentary_rows =
    "SELECT book,chapter,verse,'' AS part,book||' '||chapter||':'||verse||'\u2013'||end_book||' "
    "'||end_chapter||':'||end_verse AS label,markup FROM commentary ORDER BY id";

// Progress goes out once per this many records, so the page is not flooded.
constexpr std::uint64_t progress_step = 500;

// Calls `use` with the hex token of each Strong's number in the strong values, in order;
// pieces that are no Strong's number are skipped.
template <typename Use>
void for_each_strong_token(std::vector<std::string> const& values, Use use) {
    for (auto const& value : values)
        for (auto piece : split_words(value))
            if (auto number = normalize_strong_number(piece))
                use(hex_token(*number));
}

// The index's own stamp, or nothing when the file is missing, is no index or has no stamp.
std::optional<SearchIndex> open_current_index(std::filesystem::path const& path,
                                              std::string const& stamp) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    auto db = sqlite::Database::open(path, sqlite::Database::Access::ReadOnly);
    if (!db)
        return std::nullopt;
    {
        auto statement = db->prepare("SELECT stamp FROM source");
        if (!statement)
            return std::nullopt;
        auto row = statement->step();
        if (!row || !*row)
            return std::nullopt;
        auto stored = statement->text(0);
        if (!stored || *stored != stamp)
            return std::nullopt;
    }
    return poolable_index(std::move(*db), path, stamp);
}

Result<std::string_view> source_query(ModuleDb& module) {
    auto const& kind = module.metadata().kind;
    if (kind == "bible" || kind == "book") {
        auto check = TRY(module.connection().prepare(plain_books));
        bool const plain = TRY(check.step()) && TRY(check.int64(0)) != 0;
        return std::string_view(plain ? verse_rows_by_book : verse_rows);
    }
    if (kind == "dictionary" || kind == "lexicon")
        return std::string_view(entry_rows);
    if (kind == "commentary")
        return std::string_view(commentary_rows);
    return failure(search_unsupported_text);
}

// One record ready to be written: its columns.
struct PreparedRecord {
    std::string book;
    std::int64_t chapter = 0;
    std::int64_t verse = 0;
    std::string part;
    std::string label;
    std::string markup;
    std::string text;
    std::string folded;
    std::string exact;
    std::string strong;
};

void append_joined(std::string& out, std::string_view piece) {
    if (!out.empty())
        out.push_back(' ');
    out += piece;
}

// The record of the source row `rows` stands on, read and parsed: its columns, its text and
// its Strong's tokens.
Result<PreparedRecord> read_record(sqlite::Statement& rows) {
    PreparedRecord record;
    record.book = TRY(rows.text(0));
    record.chapter = TRY(rows.int64(1));
    record.verse = TRY(rows.int64(2));
    record.part = TRY(rows.text(3));
    record.label = TRY(rows.text(4));
    record.markup = TRY(rows.text(5));
    auto parts = TRY(validate_and_read_search_parts(record.markup));
    record.text = std::move(parts.text);
    for_each_strong_token(parts.strong,
                          [&](std::string const& token) { append_joined(record.strong, token); });
    return record;
}

// Cuts the record's text into its token columns and adds its tokens to the vocabulary,
// which holds the tokens of each form (folded, exact).
void add_tokens(PreparedRecord& record, std::unordered_set<std::string> (&vocabulary)[2]) {
    // ASCII text has no marks to fold: both forms hold the same tokens.
    bool const ascii = std::all_of(record.text.begin(), record.text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    auto const folded = search_tokens(record.text, false);
    auto const exact = ascii ? folded : search_tokens(record.text, true);
    for (auto const& token : folded) {
        append_hex_token(record.folded, token);
        vocabulary[0].insert(token);
    }
    if (ascii) {
        record.exact = record.folded;
    } else {
        for (auto const& token : exact)
            append_hex_token(record.exact, token);
    }
    for (auto const& token : exact)
        vocabulary[1].insert(token);
}

// Writes the vocabulary in key order, which lets each row go in at the end of its table.
Result<void> write_vocabulary(sqlite::Database& index,
                              std::unordered_set<std::string> (&vocabulary)[2]) {
    std::vector<std::pair<std::string_view, int>> rows;
    rows.reserve(vocabulary[0].size() + vocabulary[1].size());
    for (int exact = 0; exact < 2; ++exact)
        for (auto const& token : vocabulary[exact])
            rows.emplace_back(token, exact);
    // Text keys compare as SQLite's binary collation does: bytewise, a prefix first.
    std::sort(rows.begin(), rows.end());
    auto insert = TRY(index.prepare("INSERT INTO vocabulary VALUES(?,?)"));
    for (auto const& [token, exact] : rows) {
        TRY(insert.bind_text_unowned(1, token));
        TRY(insert.bind_int64(2, exact));
        TRY(insert.run());
    }
    return {};
}

// Writes every record of the module into the open build connection, in one transaction.
Result<void> fill_index(sqlite::Database& index, ModuleDb& module, std::string const& stamp,
                        CancelFlag const& cancel, SearchProgress const& progress) {
    // The file is a temporary until it is moved into place and is thrown away on any
    // failure, so the build needs no rollback journal and no syncs of its own (the finished
    // file is synced as it is moved). The page cache is held to 4 MiB: the heap it grows
    // stays with the process after the build, and the rows go in at the ends of their trees,
    // so a larger one makes the build no faster.
    // Pages of 8 KiB halve the default's writes and split the tables' trees less often, and
    // the records of a page of hits still fit a search's page cache, which larger pages
    // outgrow; any build reads a file of either size.
    // These settings belong to the connection: the file is an ordinary database.
    TRY(
        index.execute("PRAGMA page_size=8192; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                      "PRAGMA cache_size=-4096;"));
    TRY(index.execute(schema));
    // The full-text table merges its segments once, at the end, instead of also while the
    // rows go in, and gathers 8 MiB of words in memory before it writes a segment (the
    // default is 1 MiB): a Bible's words then go out as one segment that needs no merging,
    // and the file has none of the pages that merging frees. Both settings are taken out
    // again afterwards, so the finished file holds the defaults of any other build.
    TRY(index.execute("INSERT INTO words(words, rank) VALUES('automerge', 0)"));
    TRY(index.execute("INSERT INTO words(words, rank) VALUES('hashsize', 8388608)"));
    auto transaction = TRY(index.write_transaction());
    {
        auto insert_stamp = TRY(index.prepare("INSERT INTO source VALUES(?)"));
        TRY(insert_stamp.bind_text(1, stamp));
        TRY(insert_stamp.run());
    }
    auto const query = TRY(source_query(module));
    auto insert_record = TRY(index.prepare("INSERT INTO records VALUES(?,?,?,?,?,?,?,?)"));
    auto insert_words =
        TRY(index.prepare("INSERT INTO words(rowid,folded,exact,strong) VALUES(?,?,?,?)"));
    std::uint64_t count = 0;
    std::unordered_set<std::string> vocabulary[2];
    {
        // Three threads share the work, each about a third of it: rows are read and parsed on
        // one stream's thread, cut into tokens on the next one's, and written on this one.
        auto longer = module.connection().allow_longer_steps(sqlite::bulk_read_limit);
        BatchStream<PreparedRecord> read([&](auto const& emit) -> Result<void> {
            auto rows = TRY(module.connection().prepare(query));
            while (TRY(rows.step()))
                if (!emit(TRY(read_record(rows))))
                    break;
            return {};
        });
        BatchStream<PreparedRecord> records(
            carry_on(read, [&](PreparedRecord& record) -> Result<void> {
                add_tokens(record, vocabulary);
                return {};
            }));
        while (true) {
            auto batch = TRY(records.next());
            if (batch.empty())
                break;
            for (auto const& record : batch) {
                if (cancel.load())
                    return failure(search_cancelled_text);
                ++count;
                auto const id = static_cast<std::int64_t>(count);
                TRY(insert_record.bind_int64(1, id));
                TRY(insert_record.bind_text_unowned(2, record.book));
                TRY(insert_record.bind_int64(3, record.chapter));
                TRY(insert_record.bind_int64(4, record.verse));
                TRY(insert_record.bind_text_unowned(5, record.part));
                TRY(insert_record.bind_text_unowned(6, record.label));
                TRY(insert_record.bind_text_unowned(7, record.markup));
                TRY(insert_record.bind_text_unowned(8, record.text));
                TRY(insert_record.run());
                TRY(insert_words.bind_int64(1, id));
                TRY(insert_words.bind_text_unowned(2, record.folded));
                TRY(insert_words.bind_text_unowned(3, record.exact));
                TRY(insert_words.bind_text_unowned(4, record.strong));
                TRY(insert_words.run());
                if (count % progress_step == 0)
                    report_progress(progress, count);
            }
        }
    }
    // The streams have ended, so the vocabulary is this thread's alone.
    TRY(write_vocabulary(index, vocabulary));
    report_progress(progress, count);
    TRY(transaction.commit());
    TRY(index.execute("INSERT INTO words(words) VALUES('optimize')"));
    TRY(index.execute("DELETE FROM words_config WHERE k IN ('automerge','hashsize')"));
    return {};
}

}  // namespace

Result<std::string> markup_search_text(std::string_view markup) {
    return TRY(read_search_parts(markup)).text;
}

Result<std::vector<std::string>> markup_strong_tokens(std::string_view markup) {
    std::vector<std::string> tokens;
    for_each_strong_token(TRY(read_search_parts(markup)).strong,
                          [&](std::string const& token) { tokens.push_back(token); });
    return tokens;
}

std::filesystem::path search_index_path(std::filesystem::path const& folder,
                                        std::string_view module_path) {
    return folder / index_file_name("search-", module_path);
}

Result<std::string> search_index_stamp(std::string_view module_path) {
    return module_file_stamp(module_path, "search-v1");
}

Result<SearchIndex> build_search_index(std::string_view module_path,
                                       std::filesystem::path const& folder,
                                       CancelFlag const& cancel, SearchProgress const& progress) {
    if (cancel.load())
        return failure(search_cancelled_text);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return failure(os_error(error.value()));
    auto const stamp = TRY(search_index_stamp(module_path));
    auto const path = search_index_path(folder, module_path);
    if (auto idle = take_idle_index(path, stamp))
        return std::move(*idle);
    if (auto current = open_current_index(path, stamp))
        return std::move(*current);

    report_progress(progress, 0);
    auto module = TRY(open_module(std::filesystem::path(module_path)));
    auto temporary = TRY(create_index_temporary(folder));
    {
        auto index =
            TRY(sqlite::Database::open(temporary.path(), sqlite::Database::Access::CreateWritable));
        TRY(fill_index(index, module, stamp, cancel, progress));
    }
    if (TRY(search_index_stamp(module_path)) != stamp)
        return failure(module_changed_text);
    if (cancel.load())
        return failure(search_cancelled_text);
    TRY(std::move(temporary).persist(path));
    return poolable_index(TRY(sqlite::Database::open(path, sqlite::Database::Access::ReadOnly)),
                          path, stamp);
}

}  // namespace tamsel
