/*
 * Finds the commentary articles whose stored verse range covers a passage. The passage becomes a
 * canonical position, the ranges of all rows are listed once into the cache kept by the ModuleDb,
 * and that list is scanned so that only covering articles are read by id. Positions compare by
 * book, then chapter, then verse, so a range may run across chapters or books.
 */
#include "engine/library/commentary_ranges.h"

#include "engine/library/module_db.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/books.h"

namespace tamsel {

namespace {

// A verse address read from six columns (book, chapter, verse, then the same for the end)
// starting at `first`.
Result<VerseRef> read_address(sqlite::Statement const& statement, int first) {
    auto book = TRY(statement.text(first));
    auto chapter = TRY(statement.u32(first + 1));
    auto verse = TRY(statement.u32(first + 2));
    return VerseRef{std::move(book), chapter, verse, ""};
}

// Uses columns first to first + 5, so a query must select the six in this order: list_ranges
// passes 1 because the id stands before them, read_article 0.
Result<std::pair<VerseRef, VerseRef>> read_range(sqlite::Statement const& statement, int first) {
    auto start = TRY(read_address(statement, first));
    auto end = TRY(read_address(statement, first + 3));
    return std::pair{std::move(start), std::move(end)};
}

// Inside a stored range a book outside the canonical list sorts after every real book.
VersePosition stored_position(VerseRef const& address) {
    return verse_position(address).value_or(unknown_book_position);
}

Result<std::vector<CommentaryRange>> list_ranges(sqlite::Database& db) {
    auto statement = TRY(db.prepare(
        "SELECT id,book,chapter,verse,end_book,end_chapter,end_verse FROM commentary ORDER BY id"));
    std::vector<CommentaryRange> ranges;
    while (TRY(statement.step())) {
        auto id = TRY(statement.int64(0));
        auto [start, end] = TRY(read_range(statement, 1));
        ranges.push_back(CommentaryRange{id, stored_position(start), stored_position(end)});
    }
    return ranges;
}

Result<CommentaryEntry> read_article(sqlite::Database& db, std::int64_t id) {
    auto statement = TRY(db.cached(
        "SELECT book,chapter,verse,end_book,end_chapter,end_verse,markup FROM commentary WHERE "
        "id=?"));
    TRY(statement.bind_int64(1, id));
    // The id comes from the cached list, so a row that is not there is an error and not an empty
    // result.
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    auto [start, end] = TRY(read_range(statement, 0));
    auto markup = TRY(statement.text(6));
    TRY(validate_markup(markup));
    return CommentaryEntry{std::move(start), std::move(end), std::move(markup)};
}

}  // namespace

std::optional<VersePosition> verse_position(VerseRef const& reference) {
    auto position = book_position(reference.book);
    if (!position)
        return std::nullopt;
    // With 92 books the position fits 16 bits and stays below the 65535 that marks an unknown
    // book.
    return VersePosition{static_cast<std::uint16_t>(*position), reference.chapter, reference.verse};
}

Result<std::vector<CommentaryEntry>> commentary_for_passage(ModuleDb& db, VerseRef const& passage) {
    auto position = verse_position(passage);
    if (!position)
        return std::vector<CommentaryEntry>();
    auto& cache = db.commentary_range_cache();
    // A module without commentary rows caches an empty list, which counts as filled and is not
    // listed again.
    if (!cache)
        cache = TRY(list_ranges(db.connection()));
    std::vector<CommentaryEntry> entries;
    for (auto const& range : *cache) {
        // Both ends are inclusive. A range from (0,1,1) to (0,2,3) covers (0,1,31), since chapter
        // 1 is below 2 before verses are compared, but not (0,2,4).
        if (range.start <= *position && *position <= range.end)
            entries.push_back(TRY(read_article(db.connection(), range.id)));
    }
    return entries;
}

}  // namespace tamsel
