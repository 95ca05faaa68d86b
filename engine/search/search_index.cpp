#include "engine/search/search_index.h"

#include <unordered_set>

#include "base/text.h"
#include "engine/library/module_db.h"
#include "engine/markup/stored_markup.h"
#include "engine/markup/xml_content.h"
#include "engine/search/index_files.h"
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
constexpr char const* entry_rows =
    "SELECT '' AS book,0 AS chapter,0 AS verse,'' AS part,key AS label,markup FROM entries "
    "ORDER BY sort_key,key";
constexpr char const* commentary_rows =
    "SELECT book,chapter,verse,'' AS part,book||' '||chapter||':'||verse||'\u2013'||end_book||' "
    "'||end_chapter||':'||end_verse AS label,markup FROM commentary ORDER BY id";

// Progress goes out once per this many records, so the page is not flooded.
constexpr std::uint64_t progress_step = 500;

struct SearchParts {
    std::string text;
    std::vector<std::string> strong;
};

class SearchPartsReader final : public XmlContentHandler {
  public:
    explicit SearchPartsReader(SearchParts& parts) : m_parts(parts) {}
    void start_element(std::string_view name, bool,
                       std::span<XmlAttribute const> attributes) override {
        if (name == "br") {
            m_parts.text.push_back(' ');
        } else if (name == "w") {
            for (auto const& attribute : attributes) {
                if (attribute.local_name != "strong" || attribute.prefixed)
                    continue;
                for (auto piece : split_words(attribute.value))
                    if (auto number = normalize_strong_number(piece))
                        m_parts.strong.push_back(hex_token(*number));
            }
        }
    }
    void end_element(std::string_view) override {}
    void text(std::string_view text) override { m_parts.text.append(text); }

  private:
    SearchParts& m_parts;
};

Result<SearchParts> read_search_parts(std::string_view markup) {
    SearchParts parts;
    SearchPartsReader reader(parts);
    TRY(read_xml_content(markup, "root", reader));
    return parts;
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
    return SearchIndex(std::move(*db));
}

Result<std::string_view> source_query(std::string_view kind) {
    if (kind == "bible" || kind == "book")
        return std::string_view(verse_rows);
    if (kind == "dictionary" || kind == "lexicon")
        return std::string_view(entry_rows);
    if (kind == "commentary")
        return std::string_view(commentary_rows);
    return failure(search_unsupported_text);
}

std::string joined(std::vector<std::string> const& pieces) {
    std::string out;
    for (auto const& piece : pieces) {
        if (!out.empty())
            out.push_back(' ');
        out += piece;
    }
    return out;
}

// Writes every record of the module into the open build connection, in one transaction.
Result<void> fill_index(sqlite::Database& index, ModuleDb& module, std::string const& stamp,
                        CancelFlag const& cancel, SearchProgress const& progress) {
    TRY(index.execute(schema));
    TRY(index.execute("BEGIN DEFERRED"));
    {
        auto insert_stamp = TRY(index.prepare("INSERT INTO source VALUES(?)"));
        TRY(insert_stamp.bind_text(1, stamp));
        TRY(insert_stamp.run());
    }
    auto rows = TRY(module.connection().prepare(TRY(source_query(module.metadata().kind))));
    auto insert_record = TRY(index.prepare("INSERT INTO records VALUES(?,?,?,?,?,?,?,?)"));
    auto insert_words =
        TRY(index.prepare("INSERT INTO words(rowid,folded,exact,strong) VALUES(?,?,?,?)"));
    auto insert_token = TRY(index.prepare("INSERT OR IGNORE INTO vocabulary VALUES(?,?)"));
    // Tokens already in the vocabulary, per form, so that repeats skip the statement.
    std::unordered_set<std::string> known[2];
    std::uint64_t count = 0;
    while (TRY(rows.step())) {
        if (cancel.load())
            return failure(search_cancelled_text);
        ++count;
        auto book = TRY(rows.text(0));
        auto chapter = TRY(rows.int64(1));
        auto verse = TRY(rows.int64(2));
        auto part = TRY(rows.text(3));
        auto label = TRY(rows.text(4));
        auto markup = TRY(rows.text(5));
        TRY(validate_markup(markup));
        auto parts = TRY(read_search_parts(markup));
        std::string columns[2];
        for (int exact = 0; exact < 2; ++exact) {
            auto tokens = search_tokens(parts.text, exact == 1);
            std::vector<std::string> hex;
            hex.reserve(tokens.size());
            for (auto& token : tokens) {
                hex.push_back(hex_token(token));
                if (known[exact].insert(token).second) {
                    TRY(insert_token.bind_text(1, token));
                    TRY(insert_token.bind_int64(2, exact));
                    TRY(insert_token.run());
                }
            }
            columns[exact] = joined(hex);
        }
        auto const id = static_cast<std::int64_t>(count);
        TRY(insert_record.bind_int64(1, id));
        TRY(insert_record.bind_text(2, book));
        TRY(insert_record.bind_int64(3, chapter));
        TRY(insert_record.bind_int64(4, verse));
        TRY(insert_record.bind_text(5, part));
        TRY(insert_record.bind_text(6, label));
        TRY(insert_record.bind_text(7, markup));
        TRY(insert_record.bind_text(8, parts.text));
        TRY(insert_record.run());
        TRY(insert_words.bind_int64(1, id));
        TRY(insert_words.bind_text(2, columns[0]));
        TRY(insert_words.bind_text(3, columns[1]));
        TRY(insert_words.bind_text(4, joined(parts.strong)));
        TRY(insert_words.run());
        if (count % progress_step == 0)
            progress(count);
    }
    progress(count);
    if (auto committed = index.execute("COMMIT"); !committed) {
        (void)index.execute("ROLLBACK");
        return committed;
    }
    TRY(index.execute("INSERT INTO words(words) VALUES('optimize')"));
    return {};
}

}  // namespace

Result<std::string> markup_search_text(std::string_view markup) {
    return TRY(read_search_parts(markup)).text;
}

Result<std::vector<std::string>> markup_strong_tokens(std::string_view markup) {
    return TRY(read_search_parts(markup)).strong;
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
    if (auto current = open_current_index(path, stamp))
        return std::move(*current);

    progress(0);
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
    return SearchIndex(TRY(sqlite::Database::open(path, sqlite::Database::Access::ReadOnly)));
}

}  // namespace tamsel
