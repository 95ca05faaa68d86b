/*
 * Checks how a user's search text becomes an FTS5 match expression. The fixture builds a small
 * index from one verse, because wildcards are expanded against the words an index really holds;
 * match() then passes a Query and that index's connection to build_match_query(). The tests cover
 * the exact expressions, the order in which bad queries are refused, and the defaults used when a
 * query is read from JSON.
 */
#include "engine/search/query.h"

#include <gtest/gtest.h>

#include "engine/search/search_index.h"
#include "engine/search/search_tokens.h"
#include "search_fixture.h"

namespace tamsel::testing {
namespace {

// Builds the expected term for one column, with the tokens in hex inside a single pair of quotes.
// FTS5 reads several tokens in one quoted string as a phrase, so {"god", "s"} matches only where
// the two stand side by side.
std::string word(std::string_view column, std::vector<std::string_view> tokens) {
    std::string term = std::string(column) + " : \"";
    for (std::size_t index = 0; index < tokens.size(); ++index)
        term += (index ? " " : "") + hex_token(tokens[index]);
    return term + "\"";
}

class QueryTest : public SearchTest {
  protected:
    void SetUp() override {
        // GoogleTest calls only the most derived SetUp(), so the base fixture has to be set up by
        // hand, before its folder is used below.
        SearchTest::SetUp();
        ModuleContent bible;
        bible.metadata = ModuleMetadata::create("words", "bible", "Words");
        bible.add_book("GEN", "Genesis");
        // This verse is the whole vocabulary for wildcards: `lov*` can become love, loved and
        // lovely, `lov?` only love, and `zz*` nothing.
        bible.verses.push_back(verse("GEN", 1, 1, "love lovely loved God hate fear caf\u00E9"));
        CancelFlag cancel{false};
        auto index = build_search_index(write(bible), m_index_folder, cancel, [](auto) {});
        ASSERT_TRUE(index);
        m_index.emplace(std::move(*index));
    }
    Result<std::string> match(std::string text, std::string kind = "all", std::string excluded = "",
                              bool exact = false) {
        Query query;
        query.text = std::move(text);
        query.kind = std::move(kind);
        query.excluded = std::move(excluded);
        query.exact_accents = exact;
        return build_match_query(m_index->connection(), query);
    }
    // Optional because the index can only be built in SetUp(), after the fixture itself has been
    // constructed.
    std::optional<SearchIndex> m_index;
};

TEST_F(QueryTest, BuildsExpressionsFromHexTokensOnly) {
    struct Case {
        std::string text, kind, excluded;
        bool exact;
        std::string expression;
    };
    auto const love = word("folded", {"love"});
    auto const god = word("folded", {"god"});
    // A word with a minus and the separate exclusion text each wrap the expression in a further
    // NOT, the typed one innermost. A lone minus is dropped, and a minus inside the exclusion text
    // does not turn its meaning round. A bare `*` is ignored among the exclusions, though the next
    // test shows it refused in the search text. Strong's numbers lose their leading zeros, go to
    // their own column whatever `exact` says, and are not merged when repeated.
    Case const cases[] = {
        {"love God -hate", "all", "fear", false,
         "(((" + love + " AND " + god + ") NOT " + word("folded", {"hate"}) + ") NOT " +
             word("folded", {"fear"}) + ")"},
        {"faith hope", "any", "", false,
         "(" + word("folded", {"faith"}) + " OR " + word("folded", {"hope"}) + ")"},
        {"in the beginning", "phrase", "", false,
         "(" + word("folded", {"in", "the", "beginning"}) + ")"},
        {"God's", "all", "", false, "(" + word("folded", {"god", "s"}) + ")"},
        {"grace -", "all", "", false, "(" + word("folded", {"grace"}) + ")"},
        {"Caf\u00C9", "all", "", true, "(" + word("exact", {"cafe\u0301"}) + ")"},
        {"H0430 h430", "all", "", true,
         "(strong : \"" + hex_token("H430") + "\" AND strong : \"" + hex_token("H430") + "\")"},
        {"lov*", "all", "", false,
         "(folded : (" + quoted_hex_token("love") + " OR " + quoted_hex_token("loved") + " OR " +
             quoted_hex_token("lovely") + "))"},
        {"lov?", "all", "", false, "(folded : (" + quoted_hex_token("love") + "))"},
        {"zz*", "all", "", false, "(folded : \"nomatchingtoken\")"},
        // GLOB's bracket syntax is not the user's: brackets are removed from the pattern.
        {"[l]ov*", "all", "", false,
         "(folded : (" + quoted_hex_token("love") + " OR " + quoted_hex_token("loved") + " OR " +
             quoted_hex_token("lovely") + "))"},
        {"god", "all", "* lov*", false,
         "((" + god + ") NOT folded : (" + quoted_hex_token("love") + " OR " +
             quoted_hex_token("loved") + " OR " + quoted_hex_token("lovely") + "))"},
        {"god", "all", "-hate", false, "((" + god + ") NOT " + word("folded", {"hate"}) + ")"},
        // Quotes and FTS5 operators a user types are only separators or tokens.
        {"\"god\" OR NEAR(x)", "all", "", false,
         "(" + god + " AND " + word("folded", {"or"}) + " AND " + word("folded", {"near", "x"}) +
             ")"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text + " | " + c.excluded);
        auto expression = match(c.text, c.kind, c.excluded, c.exact);
        ASSERT_TRUE(expression) << expression.error().render();
        EXPECT_EQ(*expression, c.expression);
    }
}

TEST_F(QueryTest, RefusesInTheOrderOfTheChecks) {
    struct Case {
        std::string text, kind, excluded;
        std::string message;
    };
    // Several texts are wrong in more than one way, which fixes the order: the length is checked
    // before the kind, so 4097 letters with the kind `bogus` are reported as too long. Kinds are
    // case-sensitive. A combining accent alone does not count as the letter a wildcard needs.
    Case const cases[] = {
        {std::string(4097, 'a'), "bogus", "", search_too_long_text},
        {"god", "all", std::string(4097, 'a'), search_too_long_text},
        {"god", "All", "", unknown_search_kind_text},
        {"", "all", "", enter_a_word_text},
        {" \t ", "all", "", enter_a_word_text},
        {"... !!", "all", "", enter_a_word_text},
        {"-hate -fear", "all", "", enter_a_word_text},
        {"*", "all", "", wildcard_needs_letter_text},
        {"\u0301*", "all", "", wildcard_needs_letter_text},
        {"in the beginning*", "phrase", "", phrase_accepts_words_text},
        {"love H430", "phrase", "", phrase_accepts_words_text},
        {"love -hate", "phrase", "", phrase_accepts_words_text},
        // The wildcard is expanded before the phrase is looked at.
        {"love ** ", "phrase", "", wildcard_needs_letter_text},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " | " + c.kind);
        auto expression = match(c.text, c.kind, c.excluded);
        ASSERT_FALSE(expression);
        EXPECT_EQ(expression.error().render(), c.message);
    }
    // The limit itself is still allowed: 4096 bytes pass where 4097 were refused above.
    EXPECT_TRUE(match(std::string(4096, 'a')));
}

TEST_F(QueryTest, ReadsQueriesWithDefaults) {
    auto query = Query::from_json(json::Value::object());
    ASSERT_TRUE(query);
    EXPECT_EQ(query->kind, "all");
    EXPECT_EQ(query->range, "Whole Bible");
    EXPECT_EQ(query->current, VerseRef("GEN", 1, 1));
    EXPECT_EQ(query->limit, 200u);

    // An unknown member is ignored, and a limit of 0 is kept as read, not replaced by the default
    // of 200.
    query = Query::from_json(json::Value::parse(R"({"text":"x","limit":0,"other":1})"));
    ASSERT_TRUE(query);
    EXPECT_EQ(query->limit, 0u);
    // In an array the values go by position, text first and kind second; the places left out keep
    // their defaults.
    query = Query::from_json(json::Value::parse(R"(["god","any"])"));
    ASSERT_TRUE(query);
    EXPECT_EQ(query->kind, "any");
    EXPECT_EQ(query->limit, 200u);

    // A member given as null is not the same as one left out: `current` has a default, yet null is
    // refused.
    for (auto const* bad : {R"({"limit":-1})", R"({"offset":1.5})", R"({"text":3})",
                            R"({"current":null})", R"([1,2,3,4,5,6,7,8,9])", R"("text")"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Query::from_json(json::Value::parse(bad)));
    }
}

}  // namespace
}  // namespace tamsel::testing
