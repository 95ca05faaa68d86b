/*
 * Reads a search request from JSON and translates it into a full-text MATCH expression.
 * build_match_query checks the request, splits its text into words and has expand_search_term turn
 * each into a term, which it gathers as included or excluded and finally joins. A term is tried as
 * a Strong's number first, then as a plain word, and only then as a wildcard, the one case that
 * reads the database. The first failure ends the build and is returned.
 */
#include "engine/search/query.h"

#include <optional>

#include <unicode/uchar.h>

#include "base/text.h"
#include "engine/search/search_tokens.h"

namespace tamsel {

namespace {

constexpr std::string_view expectation = "struct Query";
// Has to agree with `field_names` and the cases of `read_field`; the length error in `from_json`
// spells the 8 out separately.
constexpr std::size_t field_count = 8;

bool has_wildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

std::string_view column_for(bool exact_accents) {
    return exact_accents ? "exact" : "folded";
}

// Reads the field `index` (in declaration order) from `value` into the query.
Result<void> read_field(Query& query, std::size_t index, json::Value const& value) {
    // The case numbers are positions in `field_names`, so a reordering must change both, and it
    // also changes what the array form means.
    switch (index) {
        case 0:
            query.text = TRY(json::read_string(value));
            break;
        case 1:
            query.kind = TRY(json::read_string(value));
            break;
        case 2:
            query.excluded = TRY(json::read_string(value));
            break;
        case 3:
            query.exact_accents = TRY(json::read_bool(value));
            break;
        case 4:
            query.range = TRY(json::read_string(value));
            break;
        case 5:
            query.current = TRY(VerseRef::from_json(value));
            break;
        case 6:
            query.offset = TRY(json::read_u64(value));
            break;
        case 7:
            query.limit = TRY(json::read_u64(value));
            break;
    }
    return {};
}

constexpr std::string_view field_names[field_count] = {
    "text", "kind", "excluded", "exact_accents", "range", "current", "offset", "limit"};

// A pattern character that makes a wildcard meaningful: a letter or a number, not a mark.
bool is_search_letter_or_number(char32_t code_point) {
    // The second test covers every kind of number, so a fraction sign or a Roman numeral character
    // counts as well as a digit.
    auto const c = static_cast<UChar32>(code_point);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

}  // namespace

Result<Query> Query::from_json(json::Value const& value) {
    Query query;
    if (value.is_object()) {
        for (auto const& [key, member] : value.items()) {
            for (std::size_t index = 0; index < field_count; ++index)
                if (key == field_names[index])
                    TRY(read_field(query, index, member));
        }
        return query;
    }
    if (value.is_array()) {
        // Only too many values are refused. A shorter array fills the leading fields: ["grace",
        // "any"] sets the text and the kind and leaves the rest at their defaults.
        if (value.size() > field_count)
            return failure("invalid length " + std::to_string(value.size()) + ", expected " +
                           std::string(expectation) + " with 8 elements");
        for (std::size_t index = 0; index < value.size(); ++index)
            TRY(read_field(query, index, value[index]));
        return query;
    }
    return failure(json::invalid_type(json::describe(value), expectation));
}

Result<std::string> expand_search_term(sqlite::Database& db, std::string_view word,
                                       bool exact_accents) {
    // Checked before normalization, so the accent setting has no effect on a Strong's number.
    if (auto number = normalize_strong_number(word))
        return "strong : " + quoted_hex_token(*number);
    auto const normalized = normalize_search_text(word, exact_accents);
    auto const column = std::string(column_for(exact_accents));
    if (!has_wildcard(normalized)) {
        auto tokens = search_tokens(normalized, exact_accents);
        if (tokens.empty())
            return failure(enter_a_word_text);
        // The quotes make a phrase, so a word that splits into several tokens matches only where
        // they stand next to each other in that order.
        std::string term = column + " : \"";
        for (std::size_t index = 0; index < tokens.size(); ++index) {
            if (index > 0)
                term.push_back(' ');
            term += hex_token(tokens[index]);
        }
        return term + "\"";
    }
    // Only token characters and the two wildcards survive, so the user's text cannot use
    // GLOB's other syntax (brackets, ranges).
    std::string pattern;
    bool letter_or_number = false;
    for (std::size_t offset = 0; offset < normalized.size();) {
        auto decoded = decode_utf8(normalized, offset);
        // A byte that does not decode is stepped over singly and dropped, which also keeps the
        // loop moving.
        std::size_t length = decoded ? decoded->length : 1;
        if (decoded) {
            char32_t c = decoded->code_point;
            if (c == U'*' || c == U'?') {
                pattern.push_back(static_cast<char>(c));
            } else if (is_search_token_char(c)) {
                pattern.append(normalized, offset, length);
                if (is_search_letter_or_number(c))
                    letter_or_number = true;
            }
        }
        offset += length;
    }
    // Without this, a pattern such as "*" would match the whole vocabulary.
    if (!letter_or_number)
        return failure(wildcard_needs_letter_text);
    // The limit is max_wildcard_tokens plus one, and the two must change together: 4096 matches
    // pass, while a 4097th row finds the list full and fails.
    auto statement =
        TRY(db.cached("SELECT token FROM vocabulary WHERE exact=? AND token GLOB ? LIMIT 4097"));
    TRY(statement.bind_int64(1, exact_accents ? 1 : 0));
    TRY(statement.bind_text(2, pattern));
    std::vector<std::string> matches;
    while (TRY(statement.step())) {
        if (matches.size() == max_wildcard_tokens)
            return failure(wildcard_too_broad_text);
        matches.push_back(TRY(statement.text(0)));
    }
    // A wildcard that matches nothing still gives a term instead of an error, so in an "any"
    // search the other words keep their effect.
    if (matches.empty())
        return column + " : \"nomatchingtoken\"";
    // The parentheses apply the column to all the alternatives, not just the first.
    std::string term = column + " : (";
    for (std::size_t index = 0; index < matches.size(); ++index) {
        if (index > 0)
            term += " OR ";
        term += quoted_hex_token(matches[index]);
    }
    return term + ")";
}

Result<std::string> build_match_query(sqlite::Database& db, Query const& query) {
    if (query.text.size() > max_search_bytes || query.excluded.size() > max_search_bytes)
        return failure(search_too_long_text);
    if (query.kind != "all" && query.kind != "any" && query.kind != "phrase")
        return failure(unknown_search_kind_text);
    bool const exact = query.exact_accents;
    std::vector<std::string> included, excluded;
    for (auto word : split_words(query.text)) {
        bool const exclusion = word.starts_with('-');
        if (exclusion)
            word.remove_prefix(1);
        // Stray punctuation is skipped rather than refused, but a wildcard without tokens goes on,
        // so that expand_search_term can report what it lacks.
        if (search_tokens(word, exact).empty() && !has_wildcard(word))
            continue;
        auto term = TRY(expand_search_term(db, word, exact));
        (exclusion ? excluded : included).push_back(std::move(term));
    }
    // NOT needs something on its left, so a text made only of exclusions cannot be searched.
    if (included.empty())
        return failure(enter_a_word_text);
    // The terms made word by word are replaced here by one phrase over the whole text. They were
    // still expanded first, so a wildcard that is too broad reports that error and not the phrase
    // one.
    if (query.kind == "phrase") {
        bool refused = has_wildcard(query.text);
        for (auto word : split_words(query.text))
            if (normalize_strong_number(word) || word.starts_with('-'))
                refused = true;
        if (refused)
            return failure(phrase_accepts_words_text);
        included = {TRY(expand_search_term(db, query.text, exact))};
    }
    // Words of this field need no "-", and one without tokens is skipped even when it holds a
    // wildcard.
    for (auto word : split_words(query.excluded)) {
        if (search_tokens(word, exact).empty())
            continue;
        excluded.push_back(TRY(expand_search_term(db, word, exact)));
    }
    std::string expression = "(";
    for (std::size_t index = 0; index < included.size(); ++index) {
        if (index > 0)
            expression += query.kind == "any" ? " OR " : " AND ";
        expression += included[index];
    }
    expression += ")";
    // Each round wraps what is there, because NOT binds tighter than AND and OR. For "all" with A
    // and B included, C and D excluded, the result is (((A AND B) NOT C) NOT D).
    for (auto const& term : excluded)
        expression = "(" + expression + " NOT " + term + ")";
    return expression;
}

}  // namespace tamsel
