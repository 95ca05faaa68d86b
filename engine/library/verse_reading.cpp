#include "engine/library/module_db.h"
#include "engine/markup/stored_markup.h"

namespace tamsel {

namespace {

constexpr std::string_view verses_query =
    "SELECT verse,part,end_verse,markup,paragraph FROM verses WHERE book=?1 AND chapter=?2 AND "
    "(?3 IS NULL OR (verse<=?3 AND end_verse>=?3)) ORDER BY verse,part";
// Notes and headings are read once for the span of verses the rows cover, in the same
// order as the rows, and handed to their rows by address: two queries per read instead of
// two per verse. Rows whose address could never equal a verse row's (a part that is not
// text, a verse that is not a whole number) are left out, as an exact lookup would.
constexpr std::string_view notes_query =
    "SELECT verse,part,marker,kind,markup FROM notes WHERE book=?1 AND chapter=?2 AND "
    "verse>=?3 AND verse<=?4 AND typeof(verse)='integer' AND typeof(part)='text' "
    "ORDER BY verse,part,ordinal";
constexpr std::string_view headings_query =
    "SELECT verse,part,markup FROM headings WHERE book=?1 AND chapter=?2 AND verse>=?3 AND "
    "verse<=?4 AND typeof(verse)='integer' AND typeof(part)='text' ORDER BY verse,part,ordinal";
// Changes whenever another connection or process commits to the file; read inside the
// transaction, it is the version of the snapshot the rows came from.
constexpr std::string_view data_version_query = "PRAGMA data_version";

// A note or heading with the verse row it belongs to.
template <typename T>
struct Attached {
    std::uint32_t verse;
    std::string part;
    T value;
};

Result<sqlite::Statement> span_query(sqlite::Database& db, std::string_view sql,
                                     std::string_view book, std::uint32_t chapter,
                                     std::uint32_t first, std::uint32_t last) {
    auto statement = TRY(db.cached(sql));
    TRY(statement.bind_text(1, book));
    TRY(statement.bind_int64(2, chapter));
    TRY(statement.bind_int64(3, first));
    TRY(statement.bind_int64(4, last));
    return statement;
}

Result<std::vector<Attached<VerseNote>>> read_notes(sqlite::Database& db, std::string_view book,
                                                    std::uint32_t chapter, std::uint32_t first,
                                                    std::uint32_t last) {
    auto rows = TRY(span_query(db, notes_query, book, chapter, first, last));
    std::vector<Attached<VerseNote>> notes;
    while (TRY(rows.step())) {
        Attached<VerseNote> note;
        note.verse = TRY(rows.u32(0));
        note.part = TRY(rows.text(1));
        note.value.marker = TRY(rows.text(2));
        note.value.kind = TRY(rows.text(3));
        note.value.markup = TRY(rows.text(4));
        notes.push_back(std::move(note));
    }
    return notes;
}

Result<std::vector<Attached<std::string>>> read_headings(sqlite::Database& db,
                                                         std::string_view book,
                                                         std::uint32_t chapter, std::uint32_t first,
                                                         std::uint32_t last) {
    auto rows = TRY(span_query(db, headings_query, book, chapter, first, last));
    std::vector<Attached<std::string>> headings;
    while (TRY(rows.step())) {
        Attached<std::string> heading;
        heading.verse = TRY(rows.u32(0));
        heading.part = TRY(rows.text(1));
        heading.value = TRY(rows.text(2));
        headings.push_back(std::move(heading));
    }
    return headings;
}

// Moves the items of `row` (and skips those of rows that were not asked for) from the
// sorted list, starting at `next`.
template <typename T>
void attach(std::vector<Attached<T>>& items, std::size_t& next, VerseRef const& row,
            std::vector<T>& out) {
    auto before = [&](Attached<T> const& item) {
        return item.verse < row.verse || (item.verse == row.verse && item.part < row.part);
    };
    while (next < items.size() && before(items[next]))
        ++next;
    while (next < items.size() && items[next].verse == row.verse && items[next].part == row.part)
        out.push_back(std::move(items[next++].value));
}

}  // namespace

Result<std::vector<ChapterVerse>> ModuleDb::read_verses(std::string_view book,
                                                        std::uint32_t chapter,
                                                        std::optional<std::uint32_t> verse) {
    // One snapshot for the verses, notes and headings.
    auto transaction = TRY(m_connection.read_transaction());
    auto rows = TRY(m_connection.cached(verses_query));
    TRY(rows.bind_text(1, book));
    TRY(rows.bind_int64(2, chapter));
    if (verse)
        TRY(rows.bind_int64(3, *verse));
    else
        TRY(rows.bind_null(3));
    std::vector<ChapterVerse> result;
    while (TRY(rows.step())) {
        ChapterVerse record;
        auto verse_number = TRY(rows.u32(0));
        auto part = TRY(rows.text(1));
        record.reference = VerseRef{std::string(book), chapter, verse_number, std::move(part)};
        record.end_verse = TRY(rows.u32(2));
        record.markup = TRY(rows.text(3));
        record.paragraph = TRY(rows.int64(4)) != 0;
        result.push_back(std::move(record));
    }
    rows.reset();
    if (result.empty())
        return result;

    // The rows come by verse, so the first and last give the span.
    auto first = result.front().reference.verse;
    auto last = result.back().reference.verse;
    auto notes = TRY(read_notes(m_connection, book, chapter, first, last));
    auto headings = TRY(read_headings(m_connection, book, chapter, first, last));
    // A chapter already checked in this version of the file holds the same fragments, and
    // so do the rows of any verse of it; only their checks are left out. A verse read while
    // no chapter is remembered needs no version: it is checked, and remembers nothing.
    auto const chapter_key = std::pair(std::string(book), chapter);
    bool checked = false;
    if (!verse || !m_checked_chapters.empty()) {
        auto version_rows = TRY(m_connection.cached(data_version_query));
        if (!TRY(version_rows.step()))
            return failure(sqlite::no_rows_text);
        auto const version = TRY(version_rows.int64(0));
        version_rows.reset();
        if (version != m_checked_version) {
            m_checked_chapters.clear();
            m_checked_version = version;
        }
        checked = m_checked_chapters.contains(chapter_key);
    }
    std::size_t next_note = 0, next_heading = 0;
    // Checked row by row in reading order, so the first fault found is the first one a
    // reader would meet.
    for (auto& record : result) {
        if (!checked)
            if (auto valid = validate_markup(record.markup); !valid)
                return failure(std::move(valid).error().with_context("Unsafe stored verse"));
        attach(notes, next_note, record.reference, record.notes);
        attach(headings, next_heading, record.reference, record.headings);
        if (checked)
            continue;
        for (auto const& note : record.notes)
            TRY(validate_markup(note.markup));
        for (auto const& heading : record.headings)
            TRY(validate_markup(heading));
    }
    if (!verse)
        m_checked_chapters.insert(chapter_key);
    return result;
}

Result<std::vector<ChapterVerse>> ModuleDb::read_verse(VerseRef const& reference) {
    auto rows = TRY(read_verses(reference.book, reference.chapter, reference.verse));
    if (!reference.part.empty())
        std::erase_if(
            rows, [&](ChapterVerse const& row) { return row.reference.part != reference.part; });
    return rows;
}

}  // namespace tamsel
