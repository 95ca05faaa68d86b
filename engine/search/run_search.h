#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/reference/verse_ref.h"
#include "engine/search/query.h"
#include "engine/search/search_index.h"

namespace tamsel {

inline constexpr char const* empty_custom_range_text =
    "Invalid custom range: enter books or chapters, for example Gen\u2013Deut, Matt 5\u20137";
inline constexpr char const* invalid_custom_range_prefix = "Invalid custom range: ";
inline constexpr char const* books_reversed_text = "Invalid custom range: books are reversed";
inline constexpr char const* chapters_reversed_text = "Invalid custom range: chapters are reversed";
inline constexpr char const* whole_chapters_text =
    "Custom ranges use whole chapters; use Matt 5\u20137";
inline constexpr char const* invalid_end_chapter_prefix = "Invalid end chapter: ";

// The most hits one page may hold.
inline constexpr std::uint64_t max_page_size = 1000;

// A book, or some of its chapters; a whole book runs from 0 to the largest chapter number.
struct ScopeRange {
    std::string book;
    std::uint32_t first_chapter = 0;
    std::uint32_t last_chapter = 4294967295u;

    bool operator==(ScopeRange const&) const = default;
};

// An empty scope searches everything, dictionary entries included.
using SearchScope = std::vector<ScopeRange>;

struct SearchHit {
    VerseRef reference;
    std::string label;
    std::string markup;
    std::string text;
};

struct SearchResults {
    std::uint64_t total = 0;
    std::map<std::string, std::uint64_t> books;  // keys in byte order; "" for entries
    std::vector<SearchHit> hits;
};

// The books of a named section of the canon ("Torah", "Wisdom", ...) in canonical order, or
// nothing for another name.
std::optional<std::vector<std::string_view>> canon_section_books(std::string_view name);

// The scope of a query's range (white space at the ends ignored, names compared exactly):
// a scope name, or a list of books and chapters such as "Gen–Deut; Matt 5–7".
Result<SearchScope> resolve_search_scope(std::string_view range, VerseRef const& current);
Result<SearchScope> parse_custom_ranges(std::string_view range);

// Answers a query over an open index: every match in scope is counted in total and per
// book, in record order, and the page of hits from `offset` (at most `limit`, 1 to 1,000)
// is read. Progress reports every 500 matches and once at the end; a set cancel flag fails
// with "Search cancelled". A failure returns nothing partial.
Result<SearchResults> run_search(SearchIndex& index, Query const& query, CancelFlag const& cancel,
                                 SearchProgress const& progress);

}  // namespace tamsel
