#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "engine/library/sqlite.h"
#include "engine/reference/verse_ref.h"

namespace tamsel {

inline constexpr char const* search_too_long_text = "Search is too long";
inline constexpr char const* unknown_search_kind_text = "Unknown search kind";
inline constexpr char const* enter_a_word_text = "Enter a word or Strong\u2019s number";
inline constexpr char const* phrase_accepts_words_text =
    "Exact phrase accepts words; use All words for wildcards or Strong\u2019s numbers";
inline constexpr char const* wildcard_needs_letter_text =
    "A wildcard needs at least one letter or number";
inline constexpr char const* wildcard_too_broad_text = "Wildcard is too broad; add more letters";

// The longest `text` or `excluded` accepted, in bytes.
inline constexpr std::size_t max_search_bytes = 4096;
// The most vocabulary tokens one wildcard may stand for; one more row is read to tell.
inline constexpr std::size_t max_wildcard_tokens = 4096;

// One search request, for module search and the document library's page search alike.
struct Query {
    std::string text;
    std::string kind = "all";  // "all", "any" or "phrase"
    std::string excluded;
    bool exact_accents = false;
    std::string range = "Whole Bible";
    VerseRef current{"GEN", 1, 1};
    std::uint64_t offset = 0;
    std::uint64_t limit = 200;

    // An object whose missing fields keep the defaults (other keys are ignored), or an
    // array of at most eight values in field order. Type errors name the field's
    // expectation or "struct Query".
    static Result<Query> from_json(json::Value const& value);
};

// The FTS5 MATCH expression for a query over a `words` table with the columns folded, exact
// and strong and a `vocabulary` table, both as the search index writes them. Every word the
// user typed reaches the expression only as hex tokens, so no outside text can change the
// expression's syntax. Reads the vocabulary for wildcards; writes nothing.
Result<std::string> build_match_query(sqlite::Database& db, Query const& query);

// The term of one word: a Strong's number, a word (a phrase of its tokens), or a wildcard
// expanded through the vocabulary of the chosen form.
Result<std::string> expand_search_term(sqlite::Database& db, std::string_view word,
                                       bool exact_accents);

}  // namespace tamsel
