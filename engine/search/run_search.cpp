/*
 * Answers a search query against an open index. The range text first becomes a list of book and
 * chapter ranges, tried in turn as a fixed scope name, a named section and a hand-written list.
 * The search then turns that list into one flag per run of records and walks the ascending match
 * ids alongside the runs, counting matches and collecting the ids of one page. Full records are
 * read for that page alone, inside the same read transaction as the matching.
 */
#include "engine/search/run_search.h"

#include <algorithm>
#include <array>

#include "base/integer.h"
#include "base/text.h"
#include "engine/reference/books.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel {

namespace {

struct CanonSection {
    std::string_view name;
    std::size_t first;  // positions in the canonical book list
    // Inclusive: {0, 4} stands for five books, and the loop over a section runs up to and
    // including this position.
    std::size_t last;
};

// Sections may overlap, as the first two do. The highest position is 91, so the book table must
// hold at least 92 entries.
constexpr std::array<CanonSection, 6> canon_sections{{
    {"Torah", 0, 4},
    {"Tanakh", 0, 38},
    {"Wisdom", 17, 21},
    {"Foretelling", 65, 65},
    {"Apostolic Writings", 39, 65},
    {"Pre-Canonical Scriptures", 66, 91},
}};

constexpr std::uint64_t progress_step = 500;

ScopeRange whole_book(std::string_view code) {
    return ScopeRange{std::string(code), 0, 4294967295u};
}

// Ranges are cut at plain hyphens, so en and em dashes are turned into them here: a 5, an en dash
// and a 7 take five bytes and come out as the three of "5-7".
std::string with_hyphens(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        // U+2013 and U+2014 are E2 80 93 and E2 80 94 in UTF-8.
        if (text.substr(index, 2) == "\xE2\x80" && index + 2 < text.size() &&
            (text[index + 2] == '\x93' || text[index + 2] == '\x94')) {
            out.push_back('-');
            index += 3;
        } else {
            out.push_back(text[index++]);
        }
    }
    return out;
}

// Empty pieces are kept, so "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
// The pieces are views into the text, which must outlive them.
std::vector<std::string_view> cut(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = text.find_first_of(separators, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

// Adds the ranges of one trimmed piece to the scope: a book, a span of books, a chapter, or a span
// of chapters within one book. On failure nothing is added for the piece.
Result<void> add_piece(SearchScope& scope, std::string_view piece) {
    if (piece.empty())
        return failure(empty_custom_range_text);
    // The whole piece is tried as a book before it is cut, so a book name that itself contains a
    // hyphen is not taken for a span.
    if (auto book = resolve_book(piece)) {
        scope.push_back(whole_book(*book));
        return {};
    }
    auto parts = cut(piece, "-");
    for (auto& part : parts)
        part = trim(part);
    auto const invalid = std::string(invalid_custom_range_prefix) + std::string(piece);
    if (parts.size() >= 3)
        return failure(invalid);
    if (parts.size() == 2) {
        auto first = resolve_book(parts[0]);
        auto last = resolve_book(parts[1]);
        // Both sides must be books for a span of books. Otherwise, as with "Matt 5-7", control
        // falls through to the chapter form below.
        if (first && last) {
            // Relies on every code that resolve_book returns having a position in the book list.
            auto first_position = *book_position(*first);
            auto last_position = *book_position(*last);
            if (last_position < first_position)
                return failure(books_reversed_text);
            auto const table = book_table();
            for (auto position = first_position; position <= last_position; ++position)
                scope.push_back(whole_book(table[position].code));
            return {};
        }
    }
    auto start = ParsedReference::parse(parts[0]);
    if (!start)
        return failure(invalid);
    if (start->verse)
        return failure(whole_chapters_text);
    // Without an end the range is the single starting chapter. An end is a bare number and may
    // equal the start: "Matt 5-7" gives chapters 5 to 7.
    std::uint32_t last = start->chapter;
    if (parts.size() == 2) {
        auto end = parse_u32(parts[1]);
        if (!end)
            return failure(std::string(invalid_end_chapter_prefix) + std::string(piece));
        if (*end < start->chapter)
            return failure(chapters_reversed_text);
        last = *end;
    }
    scope.push_back(ScopeRange{start->book, start->chapter, last});
    return {};
}

// An empty scope matches nothing here, although it means "search everything" elsewhere, so the
// caller must test for that first. Comparing as signed 64-bit keeps both the largest 32-bit
// chapter bound and a negative stored chapter from wrapping.
bool in_scope(SearchScope const& scope, std::string_view book, std::int64_t chapter) {
    for (auto const& range : scope)
        if (range.book == book && std::int64_t{range.first_chapter} <= chapter &&
            chapter <= std::int64_t{range.last_chapter})
            return true;
    return false;
}

}  // namespace

std::optional<std::vector<std::string_view>> canon_section_books(std::string_view name) {
    for (auto const& section : canon_sections) {
        if (section.name != name)
            continue;
        std::vector<std::string_view> codes;
        auto table = book_table();
        for (auto position = section.first; position <= section.last; ++position)
            codes.push_back(table[position].code);
        return codes;
    }
    return std::nullopt;
}

// The first bad piece fails the whole list. A blank range, a doubled separator or a trailing one
// leaves an empty piece and so fails too. Overlapping ranges are kept, and do no harm because
// in_scope only asks whether some range fits.
Result<SearchScope> parse_custom_ranges(std::string_view range) {
    SearchScope scope;
    auto const text = with_hyphens(range);
    for (auto piece : cut(text, ",;"))
        TRY(add_piece(scope, trim(piece)));
    return scope;
}

Result<SearchScope> resolve_search_scope(std::string_view range, VerseRef const& current) {
    auto const name = trim(range);
    if (name == "Whole Bible")
        return SearchScope{};
    if (name == "One book")
        return SearchScope{whole_book(current.book)};
    if (name == "Current chapter")
        return SearchScope{ScopeRange{current.book, current.chapter, current.chapter}};
    // Section names are tried before the custom syntax, so a text equal to one is never parsed as
    // a list of books.
    if (auto books = canon_section_books(name)) {
        SearchScope scope;
        for (auto code : *books)
            scope.push_back(whole_book(code));
        return scope;
    }
    return parse_custom_ranges(name);
}

Result<SearchResults> run_search(SearchIndex& index, Query const& query, CancelFlag const& cancel,
                                 SearchProgress const& progress) {
    if (cancel.load())
        return failure(search_cancelled_text);
    // Resolved before the database is touched, so a malformed range fails without opening a
    // transaction.
    auto const scope = TRY(resolve_search_scope(query.range, query.current));
    auto& db = index.connection();
    // One read transaction for the whole search: one file lock and one check of the file,
    // where each statement on its own would take and drop them again.
    auto const transaction = TRY(db.read_transaction());
    auto const expression = TRY(build_match_query(db, query));
    // A limit of 0 becomes 1, and one of 5000 becomes 1000.
    auto const page_size = std::clamp<std::uint64_t>(query.limit, 1, max_page_size);

    SearchResults results;
    std::vector<std::int64_t> page;
    {
        // The matches come from the full-text table alone, in rowid (= records.id) order, and
        // each one's book and chapter from the run of records that holds its id: the runs
        // are read once per open index, where reading each match's record would cost a
        // lookup in the records table per match.
        auto const& runs = *TRY(index.runs());
        // The scope is tested once per run, so each match needs only a flag lookup. With an empty
        // scope all flags stay 1.
        std::vector<char> wanted(runs.size(), 1);
        if (!scope.empty())
            for (std::size_t run = 0; run < runs.size(); ++run)
                wanted[run] = in_scope(scope, runs[run].book, runs[run].chapter);
        // One pointer per run into results.books, set at the run's first counted match, which
        // saves a map lookup for each later one. Inserting into a std::map does not move its other
        // entries, so the pointers stay valid, and runs of the same book share one counter.
        std::vector<std::uint64_t*> counts(runs.size(), nullptr);
        std::size_t run = 0;
        for (auto const id : TRY(index.match_ids(expression, cancel))) {
            if (cancel.load())
                return failure(search_cancelled_text);
            // Ids and runs both ascend, so the position only moves forward. With runs starting at
            // 1, 32 and 57, id 40 moves it to the second run and stops there, since 57 is past 40.
            while (run + 1 < runs.size() && runs[run + 1].first_id <= id)
                ++run;
            // A row without its record (only in a damaged file) counts nowhere.
            if (runs.empty() || id < runs[run].first_id || !wanted[run])
                continue;
            // Before it is incremented, total is this match's zero-based place among those in
            // scope: offset 20 with a page size of 10 takes places 20 to 29. Counting goes on
            // after the page is full, because the totals cover all matches.
            if (results.total >= query.offset && page.size() < page_size)
                page.push_back(id);
            if (!counts[run])
                counts[run] = &results.books[runs[run].book];
            ++*counts[run];
            ++results.total;
            if (results.total % progress_step == 0)
                report_progress(progress, results.total);
        }
    }
    // Sent even when there are no matches. A total that is a multiple of 500 is reported twice.
    report_progress(progress, results.total);
    auto read =
        TRY(db.cached("SELECT book,chapter,verse,part,label,markup,text FROM records WHERE id=?"));
    for (auto id : page) {
        TRY(read.bind_int64(1, id));
        if (!TRY(read.step()))
            return failure(sqlite::no_rows_text);
        SearchHit hit;
        hit.reference =
            VerseRef(TRY(read.text(0)), TRY(read.u32(1)), TRY(read.u32(2)), TRY(read.text(3)));
        hit.label = TRY(read.text(4));
        hit.markup = TRY(read.text(5));
        hit.text = TRY(read.text(6));
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // must come before the next id is bound.
        read.reset();
        results.hits.push_back(std::move(hit));
    }
    return results;
}

}  // namespace tamsel
