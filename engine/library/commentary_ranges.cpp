#include "engine/library/commentary_ranges.h"

#include "engine/library/module_db.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/books.h"

namespace tamsel {

namespace {

VersePosition stored_position(std::string_view book, std::uint32_t chapter, std::uint32_t verse) {
    auto position = book_position(book);
    if (!position)
        return unknown_book_position;
    return VersePosition{static_cast<std::uint16_t>(*position), chapter, verse};
}

Result<std::vector<CommentaryRange>> list_ranges(sqlite::Database& db) {
    auto statement = TRY(db.prepare(
        "SELECT id,book,chapter,verse,end_book,end_chapter,end_verse FROM commentary ORDER BY id"));
    std::vector<CommentaryRange> ranges;
    while (TRY(statement.step())) {
        CommentaryRange range;
        range.id = TRY(statement.int64(0));
        auto book = TRY(statement.text(1));
        auto chapter = TRY(statement.u32(2));
        auto verse = TRY(statement.u32(3));
        auto end_book = TRY(statement.text(4));
        auto end_chapter = TRY(statement.u32(5));
        auto end_verse = TRY(statement.u32(6));
        range.start = stored_position(book, chapter, verse);
        range.end = stored_position(end_book, end_chapter, end_verse);
        ranges.push_back(range);
    }
    return ranges;
}

Result<CommentaryEntry> read_article(sqlite::Database& db, std::int64_t id) {
    auto statement = TRY(db.cached(
        "SELECT book,chapter,verse,end_book,end_chapter,end_verse,markup FROM commentary WHERE "
        "id=?"));
    TRY(statement.bind_int64(1, id));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    auto book = TRY(statement.text(0));
    auto chapter = TRY(statement.u32(1));
    auto verse = TRY(statement.u32(2));
    auto end_book = TRY(statement.text(3));
    auto end_chapter = TRY(statement.u32(4));
    auto end_verse = TRY(statement.u32(5));
    CommentaryEntry entry;
    entry.start = VerseRef{std::move(book), chapter, verse, ""};
    entry.end = VerseRef{std::move(end_book), end_chapter, end_verse, ""};
    entry.markup = TRY(statement.text(6));
    TRY(validate_markup(entry.markup));
    return entry;
}

}  // namespace

std::optional<VersePosition> verse_position(VerseRef const& reference) {
    auto position = book_position(reference.book);
    if (!position)
        return std::nullopt;
    return VersePosition{static_cast<std::uint16_t>(*position), reference.chapter, reference.verse};
}

Result<std::vector<CommentaryEntry>> commentary_for_passage(ModuleDb& db, VerseRef const& passage) {
    auto position = verse_position(passage);
    if (!position)
        return std::vector<CommentaryEntry>();
    auto& cache = db.commentary_range_cache();
    if (!cache)
        cache = TRY(list_ranges(db.connection()));
    std::vector<CommentaryEntry> entries;
    for (auto const& range : *cache) {
        if (range.start <= *position && *position <= range.end)
            entries.push_back(TRY(read_article(db.connection(), range.id)));
    }
    return entries;
}

}  // namespace tamsel
