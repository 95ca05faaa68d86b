#include "engine/study/strong_words.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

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

// The word index keeps, for each number, the list of its occurrences in the Bible's order as
// one value: a study reads one row, not one per occurrence through an index on number, and
// the build sorts the KJV's fourteen thousand numbers, not its 350,000 rows. An occurrence is
// a flag, `new_verse` when it opens a verse of the number's list (the verse's book, chapter,
// verse and part follow) or `same_verse` when it is in the verse of the one before; then its
// form and its lemma. A text is its length and its bytes; a number is unsigned LEB128.
// The stamp names the layout, so a file of another layout is built again.
constexpr char const* index_layout = "v2";
constexpr char const* tables =
    "CREATE TABLE source(stamp TEXT); CREATE TABLE words(number TEXT PRIMARY KEY,occurrences "
    "BLOB NOT NULL) WITHOUT ROWID;";
constexpr char new_verse = 0;
constexpr char same_verse = 1;
constexpr char const* damaged_index_text = "The word index is damaged";

void append_count(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void append_piece(std::string& out, std::string_view piece) {
    append_count(out, piece.size());
    out.append(piece);
}

// Reads a list of occurrences; every read stays inside the list, so a damaged file fails the
// study with a message.
class OccurrenceReader {
  public:
    explicit OccurrenceReader(std::string_view bytes) : m_bytes(bytes) {}

    bool done() const { return m_at == m_bytes.size(); }

    Result<char> flag() {
        if (done())
            return failure(damaged_index_text);
        return m_bytes[m_at++];
    }

    Result<std::uint64_t> count() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64 && !done(); shift += 7) {
            auto const byte = static_cast<std::uint8_t>(m_bytes[m_at++]);
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0)
                return value;
        }
        return failure(damaged_index_text);
    }

    Result<std::uint32_t> u32() {
        auto const value = TRY(count());
        if (value > std::numeric_limits<std::uint32_t>::max())
            return failure(damaged_index_text);
        return static_cast<std::uint32_t>(value);
    }

    Result<std::string_view> piece() {
        auto const size = TRY(count());
        if (size > m_bytes.size() - m_at)
            return failure(damaged_index_text);
        auto const piece = m_bytes.substr(m_at, size);
        m_at += size;
        return piece;
    }

  private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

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

// One number of a word's `strong` attribute, and the word's form and lemma as an
// occurrence's last two fields: pieces of its verse's text.
struct WordRow {
    std::uint32_t number_offset, number_size;
    std::uint32_t word_offset, word_size;
};

// One verse's address with its markup, then its rows, as the threads of the build hand it
// on: once parsed, the text holds the address as an occurrence writes it, then the pieces of
// the rows.
struct VerseWords {
    std::uint64_t ordinal = 0;  // the verse's place in the reading, from 0
    std::string book;
    std::int64_t chapter = 0;
    std::int64_t verse = 0;
    std::string part;
    std::string text;
    std::size_t address_size = 0;
    std::vector<WordRow> rows;

    std::string_view piece(std::uint32_t offset, std::uint32_t size) const {
        return std::string_view(text).substr(offset, size);
    }
    std::string_view address() const { return std::string_view(text).substr(0, address_size); }
};

// The verse's rows: one per white-space-separated token of each word's `strong` attribute.
// A chapter or verse outside the unsigned 32-bit range is written as it is and fails the
// studies that read it, as the module's own reads do.
void add_rows(VerseWords& verse, std::vector<MarkupWord> const& words) {
    verse.text.clear();
    append_piece(verse.text, verse.book);
    append_count(verse.text, static_cast<std::uint64_t>(verse.chapter));
    append_count(verse.text, static_cast<std::uint64_t>(verse.verse));
    append_piece(verse.text, verse.part);
    verse.address_size = verse.text.size();
    auto offset = [&] { return static_cast<std::uint32_t>(verse.text.size()); };
    for (auto const& word : words) {
        auto const tokens = split_words(word.strong);
        if (tokens.empty())
            continue;
        auto const word_offset = offset();
        append_piece(verse.text, word.form);
        append_piece(verse.text, word.lemma);
        auto const word_size = offset() - word_offset;
        for (auto token : tokens) {
            auto const number_offset = offset();
            verse.text.append(token);
            verse.rows.push_back(WordRow{number_offset, static_cast<std::uint32_t>(token.size()),
                                         word_offset, word_size});
        }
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

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using RawStatement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

struct UnbindStatement {
    void operator()(sqlite3_stmt* statement) const {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

// A statement of the connection's own, for what the connection's wrapper does not read or
// bind: the occurrences are a blob.
Result<RawStatement> prepare_raw(sqlite::Database& db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK)
        return failure(db.last_error());
    return RawStatement(statement);
}

// One number's occurrences as the build gathers them, and the last verse written to them.
struct NumberOccurrences {
    std::string bytes;
    std::optional<std::uint64_t> last_verse;  // its ordinal
};

// The verses of two parsing streams in the order they were read: each stream gives its
// verses in that order, and between them they give every verse once.
class InReadOrder {
  public:
    InReadOrder(BatchStream<VerseWords>& first, BatchStream<VerseWords>& second)
        : m_sides{Side{&first}, Side{&second}} {}

    // The next verse, valid until the next call, or null after the last.
    Result<VerseWords const*> next() {
        while (true) {
            for (auto& side : m_sides)
                if (side.at < side.batch.size() && side.batch[side.at].ordinal == m_next) {
                    ++m_next;
                    return &side.batch[side.at++];
                }
            // The next verse is in a stream whose batch is used up.
            auto refill = std::ranges::find_if(m_sides, [](Side const& side) {
                return side.at == side.batch.size() && !side.done;
            });
            if (refill == m_sides.end()) {
                if (std::ranges::any_of(
                        m_sides, [](Side const& side) { return side.at < side.batch.size(); }))
                    return failure("Verses parsed out of order");
                return nullptr;
            }
            refill->batch = TRY(refill->stream->next());
            refill->at = 0;
            refill->done = refill->batch.empty();
        }
    }

  private:
    struct Side {
        BatchStream<VerseWords>* stream;
        std::vector<VerseWords> batch = {};
        std::size_t at = 0;
        bool done = false;
    };
    std::array<Side, 2> m_sides;
    std::uint64_t m_next = 0;
};

Result<void> write_numbers(sqlite::Database& index,
                           std::unordered_map<std::string, NumberOccurrences> const& numbers) {
    // In the key's order, each row goes at the end of the table.
    std::vector<std::pair<std::string const*, std::string const*>> sorted;
    sorted.reserve(numbers.size());
    for (auto const& [number, occurrences] : numbers)
        sorted.emplace_back(&number, &occurrences.bytes);
    std::ranges::sort(sorted, [](auto const& a, auto const& b) { return *a.first < *b.first; });
    auto insert = TRY(prepare_raw(index, "INSERT INTO words VALUES(?,?)"));
    for (auto const& [number, bytes] : sorted) {
        sqlite3_reset(insert.get());
        if (sqlite3_bind_text(insert.get(), 1, number->data(), static_cast<int>(number->size()),
                              SQLITE_STATIC) != SQLITE_OK ||
            sqlite3_bind_blob64(insert.get(), 2, bytes->data(), bytes->size(), SQLITE_STATIC) !=
                SQLITE_OK ||
            sqlite3_step(insert.get()) != SQLITE_DONE)
            return failure(index.last_error());
    }
    return {};
}

Result<void> fill_word_index(sqlite::Database& index, ModuleDb& module, std::string const& stamp) {
    // A temporary until it is moved into place, and deleted on any failure: no rollback
    // journal and no syncs of its own (the finished file is synced as it is moved). The page
    // cache is held to 16 MiB, as the search index build's: the heap it grows stays with the
    // process. These settings belong to the connection, except the page size: a common
    // number's occurrences fill fewer overflow pages of 16 KiB. The file is an ordinary
    // database either way.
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
    // Four threads share the work: verses are read and checked on one stream's thread, their
    // words parsed on two more, each taking the next batch read, and gathered by number on
    // this one. Parsing costs the most; the verses are numbered as read so that the two
    // parsers' output is put back in order.
    BatchStream<VerseWords> read([&](auto const& emit) -> Result<void> {
        auto rows =
            TRY(module.connection().prepare("SELECT book,chapter,verse,part,markup FROM verses"));
        for (std::uint64_t ordinal = 0; TRY(rows.step()); ++ordinal) {
            VerseWords verse;
            verse.ordinal = ordinal;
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
    auto parse = [](VerseWords& verse) -> Result<void> {
        add_rows(verse, TRY(markup_w_elements(verse.text)));
        return {};
    };
    BatchStream<VerseWords> first(carry_on(read, parse));
    BatchStream<VerseWords> second(carry_on(read, parse));
    InReadOrder verses(first, second);
    // A verse's rows all come together, so the verses of a number's list are told apart by
    // their ordinals.
    std::unordered_map<std::string, NumberOccurrences> numbers;
    while (auto const* verse = TRY(verses.next())) {
        for (auto const& row : verse->rows) {
            auto& number = numbers[std::string(verse->piece(row.number_offset, row.number_size))];
            if (!number.last_verse || *number.last_verse != verse->ordinal) {
                number.bytes.push_back(new_verse);
                number.bytes.append(verse->address());
                number.last_verse = verse->ordinal;
            } else {
                number.bytes.push_back(same_verse);
            }
            number.bytes.append(verse->piece(row.word_offset, row.word_size));
        }
    }
    TRY(write_numbers(index, numbers));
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

// An open word index, its statement reading one number's occurrences, and whether its Bible
// tags any word.
struct WordIndex {
    sqlite::Database db;
    RawStatement occurrences;  // after the connection, so it goes first
    bool tagged = false;
};

Result<std::unique_ptr<WordIndex>> ready_word_index(sqlite::Database db) {
    TRY(db.execute("PRAGMA cache_size=-16384"));
    auto index = std::make_unique<WordIndex>(WordIndex{std::move(db), nullptr, false});
    index->occurrences =
        TRY(prepare_raw(index->db, "SELECT occurrences FROM words WHERE number=?"));
    auto exists = TRY(index->db.prepare("SELECT EXISTS(SELECT 1 FROM words)"));
    index->tagged = TRY(exists.step()) && TRY(exists.int64(0)) != 0;
    return index;
}

// Word studies go from Bible to Bible and back; each idle index keeps its page cache.
IdleIndexes<WordIndex>& idle_word_indexes() {
    static IdleIndexes<WordIndex> idle(4);
    return idle;
}

// The current word index of one Bible: the idle one while it stands for the same module
// file, else opened, or built first when it is missing, stale or of another layout.
Result<std::unique_ptr<WordIndex>> open_word_index(std::filesystem::path const& path,
                                                   std::string_view module_path,
                                                   std::string const& stamp) {
    if (auto idle = idle_word_indexes().take(path, stamp))
        return idle;
    {
        auto db = sqlite::Database::open(path, sqlite::Database::Access::CreateWritable);
        if (db && has_stamp(*db, stamp))
            return ready_word_index(std::move(*db));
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
    return ready_word_index(
        TRY(sqlite::Database::open(path, sqlite::Database::Access::CreateWritable)));
}

// Adds one number's occurrences to the study: the forms counted, the lemmas without repeats
// in byte order, each verse once.
Result<void> read_occurrences(std::string_view bytes, BibleWordStudy& study) {
    std::unordered_map<std::string_view, std::uint64_t> forms;
    std::unordered_set<std::string_view> lemmas;
    OccurrenceReader reader(bytes);
    while (!reader.done()) {
        auto const flag = TRY(reader.flag());
        if (flag == new_verse) {
            auto const book = TRY(reader.piece());
            auto const chapter = TRY(reader.u32());
            auto const verse = TRY(reader.u32());
            auto const part = TRY(reader.piece());
            study.references.emplace_back(std::string(book), chapter, verse, std::string(part));
        } else if (flag != same_verse || study.references.empty()) {
            return failure(damaged_index_text);
        }
        ++forms[TRY(reader.piece())];
        if (auto const lemma = TRY(reader.piece()); !lemma.empty())
            lemmas.insert(lemma);
    }
    for (auto const& [form, count] : forms)
        study.forms.emplace(form, count);
    study.lemmas.assign(lemmas.begin(), lemmas.end());
    std::ranges::sort(study.lemmas);
    return {};
}

Result<BibleWordStudy> study_bible(InstalledModule const& bible, std::string_view number,
                                   std::filesystem::path const& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return failure(os_error(error.value()));
    auto const stamp = TRY(module_file_stamp(bible.key, index_layout));
    auto const path = strong_index_path(folder, bible.key);
    auto index = TRY(open_word_index(path, bible.key, stamp));
    BibleWordStudy study{bible.key, bible.metadata.title, index->tagged, {}, {}, {}};
    {
        auto* const statement = index->occurrences.get();
        // Reset and unbound on the way out: the number is bound without a copy.
        std::unique_ptr<sqlite3_stmt, UnbindStatement> const done(statement);
        if (sqlite3_bind_text(statement, 1, number.data(), static_cast<int>(number.size()),
                              SQLITE_STATIC) != SQLITE_OK)
            return failure(index->db.last_error());
        auto const step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            if (sqlite3_column_type(statement, 0) != SQLITE_BLOB)
                return failure(damaged_index_text);
            auto const* bytes = static_cast<char const*>(sqlite3_column_blob(statement, 0));
            auto const size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
            TRY(read_occurrences(std::string_view(bytes, size), study));
        } else if (step != SQLITE_DONE) {
            return failure(index->db.last_error());
        }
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
