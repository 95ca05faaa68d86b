/*
 * Answers page queries from the library's tables and, for page images and recognition languages,
 * from a reader child. The SQL queries share one condition that drops hidden built-in documents,
 * and two of them share one row reader, so their column orders must agree. A page image is
 * requested only after the stored pages confirm that the page exists, which applies the same
 * condition to drawing.
 */
#include "engine/documents/page_search.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "engine/documents/options_store.h"
#include "engine/versification/passage_mapping.h"

namespace tamsel {

namespace {

// Begins with the bare column name so that a query can put an alias before it: pages_citing_verse
// joins two tables that both have a path and writes `p.` in front.
constexpr char const* not_hidden = "path NOT IN (SELECT path FROM builtins WHERE hidden=1)";

Result<PageHit> hit_from_row(sqlite::Statement& row) {
    return PageHit{TRY(row.text(0)), TRY(row.u32(1)), TRY(row.text(2)), TRY(row.int64(3)) != 0};
}

// Only the last path component is looked at, and a dot at its start begins no extension:
// "a.d/scan.PDF" passes, ".pdf" does not.
bool has_pdf_extension(std::string_view path) {
    auto const slash = path.rfind('/');
    auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto const dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 &&
           equals_ignoring_ascii_case(name.substr(dot + 1), "pdf");
}

}  // namespace

Result<std::vector<PageHit>> search_library_pages(Library& library, Query const& query) {
    auto const expression = TRY(build_match_query(library.connection, query));
    // A limit of 0 becomes 1 and 9000 becomes 500.
    auto const limit = std::clamp<std::uint64_t>(query.limit, 1, page_search_limit);
    auto select = TRY(library.connection.prepare(
        std::string("SELECT path,page,substr(text,1,250),machine FROM words WHERE words MATCH "
                    "?1 AND ") +
        not_hidden + " ORDER BY rank LIMIT ?2 OFFSET ?3"));
    TRY(select.bind_text(1, expression));
    TRY(select.bind_int64(2, static_cast<std::int64_t>(limit)));
    // Offsets above INT64_MAX are capped, since the cast would otherwise make them negative and
    // SQLite reads a negative OFFSET as 0.
    TRY(select.bind_int64(
        3, static_cast<std::int64_t>(std::min<std::uint64_t>(query.offset, INT64_MAX))));
    std::vector<PageHit> hits;
    while (TRY(select.step()))
        hits.push_back(TRY(hit_from_row(select)));
    return hits;
}

Result<std::vector<document_reader::Page>> read_page_texts(Library& library,
                                                           std::string_view path) {
    auto select = TRY(library.connection.prepare(
        std::string("SELECT number,text,machine FROM pages WHERE path=?1 AND ") + not_hidden +
        " ORDER BY number"));
    TRY(select.bind_text(1, path));
    std::vector<document_reader::Page> pages;
    while (TRY(select.step()))
        pages.push_back({TRY(select.u32(0)), TRY(select.text(1)), TRY(select.int64(2)) != 0});
    return pages;
}

Result<std::vector<VerseRef>> list_page_references(Library& library, std::string_view path,
                                                   std::uint32_t page) {
    // A mention without a first verse is left out, as each reference needs a verse number.
    auto select = TRY(library.connection.prepare(
        std::string("SELECT DISTINCT book,chapter,first FROM mentions WHERE path=?1 AND "
                    "page=?2 AND first IS NOT NULL AND ") +
        not_hidden + " ORDER BY book,chapter,first"));
    TRY(select.bind_text(1, path));
    TRY(select.bind_int64(2, page));
    std::vector<VerseRef> references;
    while (TRY(select.step()))
        references.emplace_back(TRY(select.text(0)), TRY(select.u32(1)), TRY(select.u32(2)));
    return references;
}

Result<CitingPages> pages_citing_verse(Library& library, VerseRef const& verse,
                                       std::string_view scheme) {
    CitingPages answer;
    // The library's mentions are counted in "eng"; an unknown scheme matches as printed.
    auto const mapped = map_between_schemes(scheme, "eng", verse);
    if (!mapped.schemes_known)
        answer.message = numbering_not_known_text;
    auto const& targets = mapped.verses;
    // A mention covers a range, so verse 5 finds one stored as 3 to 7. Rows whose first or last is
    // NULL fail the comparison and do not match.
    auto select = TRY(library.connection.prepare(
        std::string("SELECT DISTINCT p.path,p.number,substr(p.text,1,250),p.machine FROM "
                    "mentions m JOIN pages p ON p.path=m.path AND p.number=m.page WHERE "
                    "m.book=?1 AND m.chapter=?2 AND m.first<=?3 AND m.last>=?3 AND p.") +
        not_hidden + " ORDER BY p.path,p.number"));
    // DISTINCT works within one run of the statement; the set drops a page that a second mapped
    // verse finds again. Hits are sorted by path and page for each verse, not over the whole
    // answer.
    std::set<std::pair<std::string, std::uint32_t>> taken;
    for (auto const& target : targets) {
        TRY(select.bind_text(1, target.book));
        TRY(select.bind_int64(2, target.chapter));
        TRY(select.bind_int64(3, target.verse));
        while (TRY(select.step())) {
            auto hit = TRY(hit_from_row(select));
            if (taken.emplace(hit.path, hit.page).second)
                answer.hits.push_back(std::move(hit));
        }
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        select.reset();
    }
    return answer;
}

Result<std::string> render_page_image(Library& library, std::string_view path, std::uint32_t page,
                                      ReaderLaunch const& launch) {
    auto const pages = TRY(read_page_texts(library, path));
    if (std::none_of(pages.begin(), pages.end(),
                     [&](auto const& stored) { return stored.number == page; }))
        return failure(page_no_longer_indexed_text);
    if (!has_pdf_extension(path))
        return failure(document_has_text_view_text);
    auto const options = TRY(load_library_options(library));
    auto const reply =
        TRY(run_document_reader(std::string(path), options, library.folder, page, launch));
    return json::read_string(reply);
}

Result<std::vector<std::string>> list_ocr_languages(Library& library, ReaderLaunch const& launch) {
    // An empty path and image 0 make a request that names no document.
    auto const options = TRY(load_library_options(library));
    auto const reply = TRY(run_document_reader({}, options, library.folder, 0, launch));
    return json::read_strings(reply);
}

Result<std::vector<PageHit>> LibraryPageSearch::search_pages(Query const& query) {
    auto library = TRY(open_library(m_data_folder));
    return search_library_pages(library, query);
}

}  // namespace tamsel
