#include "engine/study/strong_words.h"

#include <map>
#include <set>

#include "base/text.h"
#include "engine/library/module_db.h"
#include "engine/library/sqlite.h"
#include "engine/library/strong_lookup.h"
#include "engine/markup/stored_markup.h"
#include "engine/markup/xml_content.h"
#include "engine/reference/verse_ref.h"
#include "engine/search/batch_stream.h"
#include "engine/search/index_files.h"
#include "engine/search/open_indexes.h"

namespace tamsel {

namespace {

// The index on number is made after the rows are in: one sort instead of a half million
// scattered inserts. The file ends up with exactly these three schema entries.
constexpr char const* tables =
    "CREATE TABLE source(stamp TEXT); CREATE TABLE words(number TEXT,book TEXT,chapter "
    "INTEGER,verse INTEGER,part TEXT,form TEXT,lemma TEXT);";
constexpr char const* number_index = "CREATE INDEX words_number ON words(number);";

class WordReader final : public XmlContentHandler {
  public:
    explicit WordReader(std::vector<MarkupWord>& words) : m_words(words) {}

    void start_element(std::string_view name, bool,
                       std::span<XmlAttribute const> attributes) override {
        m_open.push_back(name == "w" ? m_words.size() : none);
        if (name != "w")
            return;
        MarkupWord word;
        for (auto const& attribute : attributes) {
            if (attribute.prefixed)
                continue;
            if (attribute.local_name == "lemma") {
                word.lemma = attribute.value;
            } else if (attribute.local_name == "strong") {
                word.strong = attribute.value;
            }
        }
        m_words.push_back(std::move(word));
    }
    void end_element(std::string_view) override {
        if (!m_open.empty())
            m_open.pop_back();
    }
    void text(std::string_view text) override {
        for (auto index : m_open)
            if (index != none)
                m_words[index].form.append(text);
    }

  private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<MarkupWord>& m_words;
    std::vector<std::size_t> m_open;  // per open element, the index of its word or none
};

// One row of the word index, as pieces of its verse's text.
struct WordRow {
    std::uint32_t number_offset, number_size;
    std::uint32_t form_offset, form_size;
    std::uint32_t lemma_offset, lemma_size;
};

// One verse's address with its markup, then the rows of its `w` elements, as the threads of
// the build hand it on: the rows' texts share one string (the markup's, once parsed), so the
// writing thread frees two blocks per verse and not three per word.
struct VerseWords {
    std::string book;
    std::int64_t chapter = 0;
    std::int64_t verse = 0;
    std::string part;
    std::string text;
    std::vector<WordRow> rows;

    std::string_view piece(std::uint32_t offset, std::uint32_t size) const {
        return std::string_view(text).substr(offset, size);
    }
};

// The verse's rows: one per white-space-separated token of each word's `strong` attribute.
void add_rows(VerseWords& verse, std::vector<MarkupWord> const& words) {
    auto append = [&](std::string_view piece) {
        auto const offset = static_cast<std::uint32_t>(verse.text.size());
        verse.text.append(piece);
        return offset;
    };
    for (auto const& word : words) {
        auto const tokens = split_words(word.strong);
        if (tokens.empty())
            continue;
        auto const form = append(word.form);
        auto const lemma = append(word.lemma);
        for (auto token : tokens)
            verse.rows.push_back(WordRow{append(token), static_cast<std::uint32_t>(token.size()),
                                         form, static_cast<std::uint32_t>(word.form.size()), lemma,
                                         static_cast<std::uint32_t>(word.lemma.size())});
    }
}

bool is_strong_number(std::string_view number) {
    if (number.size() < 2 || (number[0] != 'G' && number[0] != 'H'))
        return false;
    for (char c : number.substr(1))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Rows go in sixteen to a statement, in their order: one step writes them all, where a step
// per row spends most of the build in the steps themselves.
constexpr std::size_t rows_per_insert = 16;

std::string many_rows_insert() {
    std::string sql = "INSERT INTO words VALUES(?,?,?,?,?,?,?)";
    for (std::size_t row = 1; row < rows_per_insert; ++row)
        sql += ",(?,?,?,?,?,?,?)";
    return sql;
}

// A row waiting to be written, and the verse whose text holds its pieces.
struct PendingRow {
    VerseWords const* verse;
    WordRow const* row;
};

// Binds the row's seven values to the parameters after `base`.
Result<void> bind_row(sqlite::Statement& insert, int base, PendingRow const& pending) {
    auto const& verse = *pending.verse;
    auto const& row = *pending.row;
    TRY(insert.bind_text_unowned(base + 1, verse.piece(row.number_offset, row.number_size)));
    TRY(insert.bind_text_unowned(base + 2, verse.book));
    TRY(insert.bind_int64(base + 3, verse.chapter));
    TRY(insert.bind_int64(base + 4, verse.verse));
    TRY(insert.bind_text_unowned(base + 5, verse.part));
    TRY(insert.bind_text_unowned(base + 6, verse.piece(row.form_offset, row.form_size)));
    return insert.bind_text_unowned(base + 7, verse.piece(row.lemma_offset, row.lemma_size));
}

Result<void> fill_word_index(sqlite::Database& index, ModuleDb& module, std::string const& stamp) {
    // A temporary until it is moved into place, and deleted on any failure: no rollback
    // journal and no syncs of its own (the finished file is synced as it is moved). The page
    // cache is held to 16 MiB, as the search index build's: the heap it grows stays with the
    // process. These settings belong to the connection, except the page size: pages of 16 KiB
    // hold four times the rows of the default's, which makes the writes and the sort of the
    // index on number a fifth faster. The file is an ordinary database either way.
    TRY(
        index.execute("PRAGMA page_size=16384; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                      "PRAGMA cache_size=-16384;"));
    TRY(index.execute(tables));
    auto transaction = TRY(index.write_transaction());
    {
        auto insert_stamp = TRY(index.prepare("INSERT INTO source VALUES(?)"));
        TRY(insert_stamp.bind_text(1, stamp));
        TRY(insert_stamp.run());
    }
    auto insert_one = TRY(index.prepare("INSERT INTO words VALUES(?,?,?,?,?,?,?)"));
    auto insert_many = TRY(index.prepare(many_rows_insert()));
    // Three threads share the work: verses are read and checked on one stream's thread, their
    // words parsed on the next one's, and written on this one.
    BatchStream<VerseWords> read([&](auto const& emit) -> Result<void> {
        auto rows =
            TRY(module.connection().prepare("SELECT book,chapter,verse,part,markup FROM verses"));
        while (TRY(rows.step())) {
            VerseWords verse;
            verse.book = TRY(rows.text(0));
            verse.chapter = TRY(rows.int64(1));
            verse.verse = TRY(rows.int64(2));
            verse.part = TRY(rows.text(3));
            verse.text = TRY(rows.text(4));  // the markup, until its rows replace it
            TRY(validate_markup(verse.text));
            if (!emit(std::move(verse)))
                break;
        }
        return {};
    });
    BatchStream<VerseWords> verses(carry_on(read, [](VerseWords& verse) -> Result<void> {
        auto const words = TRY(markup_w_elements(verse.text));
        verse.text.clear();
        add_rows(verse, words);
        return {};
    }));
    std::vector<PendingRow> pending;
    pending.reserve(rows_per_insert);
    while (true) {
        auto batch = TRY(verses.next());
        if (batch.empty())
            break;
        // The texts are bound without copies and stay alive in the batch until the rows
        // that use them are written, all before the next batch is taken.
        for (auto const& verse : batch) {
            for (auto const& row : verse.rows) {
                pending.push_back(PendingRow{&verse, &row});
                if (pending.size() < rows_per_insert)
                    continue;
                for (std::size_t index = 0; index < pending.size(); ++index)
                    TRY(bind_row(insert_many, static_cast<int>(7 * index), pending[index]));
                TRY(insert_many.run());
                pending.clear();
            }
        }
        for (auto const& row : pending) {
            TRY(bind_row(insert_one, 0, row));
            TRY(insert_one.run());
        }
        pending.clear();
    }
    TRY(index.execute(number_index));
    return transaction.commit();
}

bool has_stamp(sqlite::Database& db, std::string const& stamp) {
    auto statement = db.prepare("SELECT stamp FROM source");
    if (!statement)
        return false;
    auto row = statement->step();
    if (!row || !*row)
        return false;
    auto stored = statement->text(0);
    return stored && *stored == stamp;
}

// An open word index, and whether its Bible tags any word, once asked.
struct WordIndex {
    sqlite::Database db;
    std::optional<bool> tagged;
};

// Word studies go from Bible to Bible and back; each idle index keeps its page cache.
IdleIndexes<WordIndex>& idle_word_indexes() {
    static IdleIndexes<WordIndex> idle(4);
    return idle;
}

// The current word index of one Bible: the idle one while it stands for the same module
// file, else opened, or built first when it is missing or stale.
Result<std::unique_ptr<WordIndex>> open_word_index(std::filesystem::path const& path,
                                                   std::string_view module_path,
                                                   std::string const& stamp) {
    if (auto idle = idle_word_indexes().take(path, stamp))
        return idle;
    {
        auto db = sqlite::Database::open(path, sqlite::Database::Access::CreateWritable);
        if (db && has_stamp(*db, stamp))
            return std::make_unique<WordIndex>(WordIndex{std::move(*db), std::nullopt});
    }
    auto module = TRY(open_module(std::filesystem::path(module_path)));
    auto const folder = path.parent_path();
    auto temporary = TRY(create_index_temporary(folder));
    {
        auto index =
            TRY(sqlite::Database::open(temporary.path(), sqlite::Database::Access::CreateWritable));
        TRY(fill_word_index(index, module, stamp));
    }
    TRY(std::move(temporary).persist(path));
    return std::make_unique<WordIndex>(WordIndex{
        TRY(sqlite::Database::open(path, sqlite::Database::Access::CreateWritable)), std::nullopt});
}

Result<BibleWordStudy> study_bible(InstalledModule const& bible, std::string_view number,
                                   std::filesystem::path const& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return failure(os_error(error.value()));
    auto const stamp = TRY(module_file_stamp(bible.key, "v1"));
    auto const path = strong_index_path(folder, bible.key);
    auto index = TRY(open_word_index(path, bible.key, stamp));
    auto& db = index->db;
    TRY(db.execute("PRAGMA cache_size=-16384"));
    BibleWordStudy study{bible.key, bible.metadata.title, false, {}, {}, {}};
    {
        // The rows of one study share one read: one file lock instead of one per statement.
        auto const transaction = TRY(db.read_transaction());
        if (!index->tagged) {
            auto exists = TRY(db.prepare("SELECT EXISTS(SELECT 1 FROM words)"));
            index->tagged = TRY(exists.step()) && TRY(exists.int64(0)) != 0;
        }
        study.tagged = *index->tagged;
        std::set<std::string> lemmas;
        // A common number occurs in thousands of verses: the set keeps the first-seen order of
        // the list without comparing each verse against every earlier one.
        std::set<VerseRef> seen;
        {
            auto rows =
                TRY(db.cached("SELECT book,chapter,verse,part,form,lemma FROM words WHERE number=? "
                              "ORDER BY rowid"));
            TRY(rows.bind_text(1, number));
            while (TRY(rows.step())) {
                VerseRef reference(TRY(rows.text(0)), TRY(rows.u32(1)), TRY(rows.u32(2)),
                                   TRY(rows.text(3)));
                ++study.forms[TRY(rows.text(4))];
                auto lemma = TRY(rows.text(5));
                if (!lemma.empty())
                    lemmas.insert(std::move(lemma));
                if (seen.insert(reference).second)
                    study.references.push_back(std::move(reference));
            }
        }
        study.lemmas.assign(lemmas.begin(), lemmas.end());
    }
    if (auto file = platform::file_stamp(path))
        idle_word_indexes().keep(path, stamp, *file, std::move(index));
    return study;
}

}  // namespace

Result<std::vector<MarkupWord>> markup_w_elements(std::string_view markup) {
    std::vector<MarkupWord> words;
    WordReader reader(words);
    TRY(read_xml_content(markup, "root", reader));
    return words;
}

std::filesystem::path strong_index_path(std::filesystem::path const& folder,
                                        std::string_view module_path) {
    return folder / index_file_name("strong-", module_path);
}

Result<WordStudy> strong_word_index(std::vector<InstalledModule> const& modules,
                                    std::string_view entry, std::string_view number,
                                    std::filesystem::path const& folder,
                                    std::optional<std::string_view> only_key) {
    if (!is_strong_number(number))
        return failure(invalid_strong_number_text);
    WordStudy study{std::string(entry), {}};
    for (auto const& module : modules) {
        if (module.metadata.kind != "bible" || (only_key && module.key != *only_key))
            continue;
        study.bibles.push_back(TRY(study_bible(module, number, folder)));
    }
    return study;
}

}  // namespace tamsel
