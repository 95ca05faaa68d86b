/*
 * Reads document pages from the library database, either the pages of one document or the best
 * matches of a query. Both statements exclude hidden built-in documents in SQL, so callers get
 * rows already filtered, and a failing row discards the whole result.
 */
#include "engine/assistant/library_pages.h"

#include <algorithm>

namespace tamsel::assistant {

Result<std::vector<Page>> read_page_texts(Library& library, std::string_view path) {
    auto statement = TRY(library.connection.prepare(
        "SELECT number,text,machine FROM pages WHERE path=?1 AND path NOT IN (SELECT path FROM "
        "builtins WHERE hidden=1) ORDER BY number"));
    TRY(statement.bind_text(1, path));
    std::vector<Page> pages;
    while (TRY(statement.step())) {
        Page page;
        page.number = TRY(statement.u32(0));
        page.text = TRY(statement.text(1));
        page.machine_read = TRY(statement.int64(2)) != 0;
        pages.push_back(std::move(page));
    }
    return pages;
}

Result<std::vector<PageHit>> LibraryStorePages::search_pages(Query const& query) {
    std::string match = TRY(build_match_query(m_library.connection, query));
    // Each hit carries at most the first 250 characters of its page, not the part that matched. A
    // lower rank is a better match, so ascending order puts the best first.
    auto statement = TRY(m_library.connection.prepare(
        "SELECT path,page,substr(text,1,250),machine FROM words WHERE words MATCH ?1 AND path "
        "NOT IN (SELECT path FROM builtins WHERE hidden=1) ORDER BY rank LIMIT ?2 OFFSET ?3"));
    std::uint64_t limit = std::clamp<std::uint64_t>(query.limit, 1, library_search_limit);
    // The binding takes a signed number. An offset above INT64_MAX would turn negative, which
    // SQLite treats as 0, and the first hits would come back again.
    std::uint64_t offset = std::min<std::uint64_t>(query.offset, INT64_MAX);
    TRY(statement.bind_text(1, match));
    TRY(statement.bind_int64(2, static_cast<std::int64_t>(limit)));
    TRY(statement.bind_int64(3, static_cast<std::int64_t>(offset)));
    std::vector<PageHit> hits;
    while (TRY(statement.step())) {
        PageHit hit;
        hit.path = TRY(statement.text(0));
        hit.page = TRY(statement.u32(1));
        hit.text = TRY(statement.text(2));
        hit.machine_read = TRY(statement.int64(3)) != 0;
        hits.push_back(std::move(hit));
    }
    return hits;
}

}  // namespace tamsel::assistant
