/*
 * Runs searches from start to finish and checks totals, counts per book, hits, paging, progress
 * and refusals. The larger tests share one index of the built-in KJV and are skipped where that
 * module does not exist; their expected totals come from counting rows directly or from sums that
 * must hold between searches, not from fixed numbers. Smaller fixtures write their own modules to
 * test dictionary entries and accented text. Range parsing is tested without any index.
 */
#include "engine/search/run_search.h"

#include <numeric>
#include <set>

#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/search/search_tokens.h"
#include "search_fixture.h"

namespace tamsel::testing {
namespace {

// One index of the built-in KJV for the whole suite: building it is the slow part.
class KjvSearch : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. If the module is absent it leaves s_index
    // null, which SetUp() then takes as the sign to skip.
    static void SetUpTestSuite() {
        if (!fs::exists(builtin_kjv()))
            return;
        // The process id keeps test processes that run at the same time on one machine from
        // sharing a folder.
        s_folder = fs::temp_directory_path() / ("tamsel-kjv-search-" + std::to_string(::getpid()));
        CancelFlag cancel{false};
        auto index = build_search_index(builtin_kjv().string(), s_folder, cancel, [](auto) {});
        ASSERT_TRUE(index) << index.error().render();
        s_index = new SearchIndex(std::move(*index));
    }
    static void TearDownTestSuite() {
        // The index goes first so that it is no longer in use when its folder is removed. The
        // error_code form of remove_all() reports a failed removal through `error` instead of
        // throwing.
        delete s_index;
        s_index = nullptr;
        std::error_code error;
        fs::remove_all(s_folder, error);
    }
    void SetUp() override {
        if (!s_index)
            GTEST_SKIP() << "the built-in KJV is not built (" << builtin_kjv() << ")";
    }

    // Runs a query on the shared index. Progress values are collected only if a vector is given,
    // and without a flag of the caller's own a local one that stays false is used.
    static Result<SearchResults> search(Query query, std::vector<std::uint64_t>* progress = nullptr,
                                        CancelFlag* cancel = nullptr) {
        CancelFlag none{false};
        return run_search(*s_index, query, cancel ? *cancel : none, [&](std::uint64_t n) {
            if (progress)
                progress->push_back(n);
        });
    }
    static Query text(std::string text, std::string range = "Whole Bible") {
        Query query;
        query.text = std::move(text);
        query.range = std::move(range);
        return query;
    }
    // Records whose text or Strong's tokens hold the token, counted without FTS5.
    static std::uint64_t direct_count(
        std::function<bool(std::string const&, std::string const&)> keep) {
        // Reads every record together with its row of Strong's tokens, so a wanted total can be
        // found by plain comparison, without the match expression under test.
        auto rows = s_index->connection().prepare(
            "SELECT records.text, words.strong FROM records JOIN words ON words.rowid=records.id");
        std::uint64_t count = 0;
        while (*rows->step())
            count += keep(*rows->text(0), *rows->text(1)) ? 1 : 0;
        return count;
    }
    // Adds up the counts per book; the tests compare this with the total, which also covers hits
    // that are not on the returned page.
    static std::uint64_t sum(SearchResults const& results) {
        std::uint64_t total = 0;
        for (auto const& [book, count] : results.books)
            total += count;
        return total;
    }

    static inline fs::path s_folder;
    static inline SearchIndex* s_index = nullptr;
};

// Compares whole folded tokens, so `God` counts as `god`, but `loved` does not count as `love`.
bool has_token(std::string const& text, std::string const& token) {
    auto tokens = search_tokens(text, false);
    return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

TEST_F(KjvSearch, CountsMatchADirectCountAndAddUpPerBook) {
    auto god = search(text("God"));
    ASSERT_TRUE(god) << god.error().render();
    EXPECT_EQ(god->total, direct_count([](auto& t, auto&) { return has_token(t, "god"); }));
    EXPECT_EQ(sum(*god), god->total);
    EXPECT_GT(god->books.at("GEN"), 0u);
    // The page stops at the default limit of 200, while total and books count all matches.
    EXPECT_EQ(god->hits.size(), 200u);
    EXPECT_EQ(god->hits[0].reference, VerseRef("GEN", 1, 1));

    auto both = search(text("God love"));
    auto either = [] {
        auto query = text("God love");
        query.kind = "any";
        return search(query);
    }();
    auto love = search(text("love"));
    auto god_not_love = search(text("God -love"));
    ASSERT_TRUE(both && either && love && god_not_love);
    EXPECT_EQ(both->total, direct_count([](auto& t, auto&) {
                  return has_token(t, "god") && has_token(t, "love");
              }));
    // Records with both words are counted in each single total, so they are taken off once. With 5
    // for God, 3 for love and 2 for both, `any` must give 5 + 3 - 2 = 6.
    EXPECT_EQ(either->total, god->total + love->total - both->total);
    // What the exclusion removes from the matches for God is exactly the records that also hold
    // love.
    EXPECT_EQ(god_not_love->total, god->total - both->total);

    auto phrase = [] {
        auto query = text("the LORD thy God");
        query.kind = "phrase";
        return search(query);
    }();
    ASSERT_TRUE(phrase);
    EXPECT_GT(phrase->total, 200u);
    // The hit's text keeps its capitals and punctuation, so it is normalised before the folded
    // phrase is looked for.
    for (auto const& hit : phrase->hits)
        EXPECT_NE(normalize_search_text(hit.text, false).find("the lord thy god"),
                  std::string::npos)
            << hit.text;
}

TEST_F(KjvSearch, StrongNumbersWithAndWithoutLeadingZeros) {
    // The strong column holds hex tokens separated by white space, so the number is encoded once
    // and then compared piece by piece.
    auto const h430 = hex_token("H430");
    auto const direct = direct_count([&](auto&, auto& strong) {
        for (auto piece : split_words(strong))
            if (piece == h430)
                return true;
        return false;
    });
    for (auto const* number : {"H430", "h0430", "H00430"}) {
        SCOPED_TRACE(number);
        auto results = search(text(number));
        ASSERT_TRUE(results);
        EXPECT_EQ(results->total, direct);
    }
    auto logos = search(text("G3056"));
    ASSERT_TRUE(logos);
    EXPECT_GT(logos->total, 200u);
    // Genesis must be absent from the map altogether: a book without hits gets no entry with a
    // zero.
    EXPECT_EQ(logos->books.count("GEN"), 0u);
}

TEST_F(KjvSearch, WildcardsAndTheirLimits) {
    auto wildcard = search(text("lov*"));
    ASSERT_TRUE(wildcard);
    EXPECT_GT(wildcard->total, search(text("love"))->total);
    // A wildcard that fits no indexed word gives an empty result, not an error.
    EXPECT_EQ(search(text("qqq*"))->total, 0u);
    auto broad = search(text("*"));
    ASSERT_FALSE(broad);
    EXPECT_EQ(broad.error().render(), wildcard_needs_letter_text);
    // This pattern has its letter, so it passes the check that stopped the bare `*` and is refused
    // for its breadth instead.
    broad = search(text("*e*"));
    ASSERT_FALSE(broad);
    EXPECT_EQ(broad.error().render(), wildcard_too_broad_text);
}

TEST_F(KjvSearch, RangesLimitTheBooks) {
    struct Case {
        std::string range;
        std::set<std::string> books;  // every book with a hit must be one of these
        VerseRef current{"GEN", 1, 1};
    };
    // Spaces around a named range are ignored. `One book` and `Current chapter` take their place
    // from `current`, so those two cases set it to John 3:16. An empty set of books means that the
    // search must find nothing.
    Case const cases[] = {
        {" Torah ", {"GEN", "EXO", "LEV", "NUM", "DEU"}},
        {"Wisdom", {"JOB", "PSA", "PRO", "ECC", "SNG"}},
        {"Foretelling", {"REV"}},
        {"One book", {"JHN"}, VerseRef("JHN", 3, 16)},
        {"Current chapter", {"JHN"}, VerseRef("JHN", 3, 16)},
        {"Gen\u2013Deut; Matt 5\u20137", {"GEN", "EXO", "LEV", "NUM", "DEU", "MAT"}},
        {"1 John", {"1JN"}},
        {"Pre-Canonical Scriptures", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.range);
        auto query = text("God", c.range);
        query.current = c.current;
        auto results = search(query);
        ASSERT_TRUE(results) << results.error().render();
        for (auto const& [book, count] : results->books)
            EXPECT_TRUE(c.books.count(book)) << book;
        EXPECT_EQ(sum(*results), results->total);
        EXPECT_EQ(results->total == 0, c.books.empty());
    }
    // The table above compares books only and would not notice a hit from another chapter of John,
    // so the chapter is checked on the hits themselves.
    auto chapter = [] {
        auto query = text("God", "Current chapter");
        query.current = VerseRef("JHN", 3, 16);
        return search(query);
    }();
    for (auto const& hit : chapter->hits)
        EXPECT_EQ(hit.reference.chapter, 3u);
    auto sermon = search(text("God", "Matt 5-7"));
    for (auto const& hit : sermon->hits)
        EXPECT_TRUE(hit.reference.chapter >= 5 && hit.reference.chapter <= 7);
}

// A plain TEST, because parsing needs no index; it runs even where the KJV suite is skipped.
TEST(CustomRanges, ReadsListsAndRefusesWithTheirMessages) {
    auto scope = parse_custom_ranges("Gen\u2013Deut; Matt 5\u20137");
    ASSERT_TRUE(scope);
    // Chapters 0 to 4294967295 stand for a whole book, and a range of books is spread out into one
    // entry per book, so Gen to Deut gives five.
    EXPECT_EQ(*scope, (SearchScope{{"GEN", 0, 4294967295u},
                                   {"EXO", 0, 4294967295u},
                                   {"LEV", 0, 4294967295u},
                                   {"NUM", 0, 4294967295u},
                                   {"DEU", 0, 4294967295u},
                                   {"MAT", 5, 7}}));
    EXPECT_EQ(*parse_custom_ranges("Gen-Gen"), (SearchScope{{"GEN", 0, 4294967295u}}));
    // A plus sign before the end chapter is accepted as part of the number.
    EXPECT_EQ(*parse_custom_ranges("Matt 5-+7"), (SearchScope{{"MAT", 5, 7}}));
    struct Case {
        std::string range, message;
    };
    // Range names are case-sensitive, so `whole bible` is taken for a custom range and fails as
    // one. Long dashes appear as hyphens in the message, which shows that they are replaced before
    // the range is taken apart. A trailing comma leaves an empty piece, which is refused just like
    // an empty range.
    Case const cases[] = {
        {"whole bible", "Invalid custom range: whole bible"},
        {"Gen,", empty_custom_range_text},
        {"", empty_custom_range_text},
        {"John 3:16", whole_chapters_text},
        {"Matt 7-5", chapters_reversed_text},
        {"Deut-Gen", books_reversed_text},
        {"Gen-Exo-Lev", "Invalid custom range: Gen-Exo-Lev"},
        {"Gen\u2014Exo\u2013Lev", "Invalid custom range: Gen-Exo-Lev"},
        {"Matt 5-", "Invalid end chapter: Matt 5-"},
        {"Matt 5-x", "Invalid end chapter: Matt 5-x"},
        {"Matt 5-4294967296", "Invalid end chapter: Matt 5-4294967296"},
        {"Nowhere 5", "Invalid custom range: Nowhere 5"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.range);
        // Goes through resolve_search_scope() and not the parser directly, so the messages are
        // checked as they arrive after the named ranges have been tried.
        auto refused = resolve_search_scope(c.range, VerseRef("GEN", 1, 1));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().render(), c.message);
    }
}

TEST_F(KjvSearch, PagesAddUpAndProgressComesEvery500) {
    std::vector<std::uint64_t> progress;
    auto all = [&] {
        auto query = text("the");
        query.limit = 5000;
        return search(query, &progress);
    }();
    ASSERT_TRUE(all);
    // A limit of 5000 is cut down to 1000 hits.
    EXPECT_EQ(all->hits.size(), 1000u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), all->total);
    // Reports come at 500, 1000, 1500 and so on. The last one is left out here because it carries
    // the total, which need not be a multiple of 500.
    for (std::size_t index = 0; index + 1 < progress.size(); ++index)
        EXPECT_EQ(progress[index], 500 * (index + 1));

    std::vector<SearchHit> paged;
    // The offsets are 0, 300, 600 and 900, so four pages bring up to 1200 hits; the surplus is cut
    // off below before they are compared with the single page of 1000.
    for (std::uint64_t offset = 0; offset < 1000; offset += 300) {
        auto query = text("the");
        query.offset = offset;
        query.limit = 300;
        auto page = search(query);
        ASSERT_TRUE(page);
        // Totals and counts per book describe the whole result, so they must not change from page
        // to page.
        EXPECT_EQ(page->total, all->total);
        EXPECT_EQ(page->books, all->books);
        paged.insert(paged.end(), page->hits.begin(), page->hits.end());
    }
    paged.resize(1000);
    for (std::size_t index = 0; index < 1000; ++index)
        EXPECT_EQ(paged[index].reference, all->hits[index].reference);

    // A limit of 0 is raised to 1, so a page still holds a hit.
    auto one = text("the");
    one.limit = 0;
    EXPECT_EQ(search(one)->hits.size(), 1u);
    auto beyond = text("God");
    // An offset past the last match empties the page but leaves the total intact.
    beyond.offset = 1'000'000;
    auto empty = search(beyond);
    EXPECT_TRUE(empty->hits.empty());
    EXPECT_GT(empty->total, 0u);
}

TEST_F(KjvSearch, CancelAndDatabaseErrorsAreErrorTexts) {
    CancelFlag cancel{false};
    // The callback sets the very flag that run_search() was given, so the search is stopped from
    // within, at its first report of 500.
    auto cancelled = run_search(*s_index, text("the"), cancel, [&](std::uint64_t n) {
        if (n == 500)
            cancel = true;
    });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().render(), search_cancelled_text);

    // FTS5's parser has a bounded stack: a hundred nested exclusions overflow it, and that
    // must come back as the database's error text.
    std::string words = "God";
    // Each `-w` word wraps the expression in another NOT, so a hundred of them nest a hundred
    // levels deep while the text stays well below the length limit.
    for (int index = 0; index < 100; ++index)
        words += " -w" + std::to_string(index);
    auto nested = search(text(words));
    ASSERT_FALSE(nested);
    EXPECT_NE(nested.error().render().find("stack"), std::string::npos) << nested.error().render();
}

// With nothing to count there is still one final report of 0, so a caller that waits for progress
// hears that the search is over.
TEST_F(KjvSearch, NoMatchesStillReportsProgress) {
    std::vector<std::uint64_t> progress;
    auto results = search(text("qqqq"), &progress);
    ASSERT_TRUE(results);
    EXPECT_EQ(results->total, 0u);
    EXPECT_TRUE(results->books.empty());
    EXPECT_TRUE(results->hits.empty());
    EXPECT_EQ(progress, std::vector<std::uint64_t>{0});
}

class EntrySearch : public SearchTest {};

// A dictionary entry belongs to no book: it is counted under an empty book name and carries an
// empty reference with chapter and verse 0. That is why a search of the whole range finds it and
// one limited to the Torah does not.
TEST_F(EntrySearch, EntriesAreFoundOnlyWithoutAScope) {
    ModuleContent dictionary;
    dictionary.metadata = ModuleMetadata::create("dict", "dictionary", "Dictionary");
    dictionary.entries = {{"Aaron", "aaron", "", "The brother of <b>Moses</b>"}};
    CancelFlag cancel{false};
    auto index = build_search_index(write(dictionary), m_index_folder, cancel, [](auto) {});
    ASSERT_TRUE(index);
    Query query;
    query.text = "moses";
    auto found = run_search(*index, query, cancel, [](auto) {});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->total, 1u);
    EXPECT_EQ(found->books, (std::map<std::string, std::uint64_t>{{"", 1}}));
    ASSERT_EQ(found->hits.size(), 1u);
    auto const& hit = found->hits[0];
    EXPECT_EQ(hit.reference, VerseRef("", 0, 0));
    EXPECT_EQ(hit.label, "Aaron");
    EXPECT_EQ(hit.markup, "The brother of <b>Moses</b>");
    // The plain text has lost its tags, while `markup` above keeps them for display.
    EXPECT_EQ(hit.text, "The brother of Moses");
    query.range = "Torah";
    EXPECT_EQ(run_search(*index, query, cancel, [](auto) {})->total, 0u);
}

// A caller that wants no progress passes none: building and searching must not call it.
TEST_F(EntrySearch, BuildsAndSearchesWithoutAProgressCallback) {
    ModuleContent dictionary;
    dictionary.metadata = ModuleMetadata::create("dict", "dictionary", "Dictionary");
    dictionary.entries = {{"Aaron", "aaron", "", "The brother of <b>Moses</b>"}};
    CancelFlag cancel{false};
    // The empty braces make an empty callback, which would throw if it were called without a
    // check.
    auto index = build_search_index(write(dictionary), m_index_folder, cancel, {});
    ASSERT_TRUE(index);
    Query query;
    query.text = "moses";
    auto found = run_search(*index, query, cancel, {});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->total, 1u);
}

}  // namespace
}  // namespace tamsel::testing

namespace tamsel::testing {
namespace {

class AccentSearch : public SearchTest {};

// Searches one pointed Hebrew verse and one accented Greek verse both ways. Folded search drops
// accents, vowel points and the difference between the two forms of small sigma; exact search
// needs the marks to be there.
TEST_F(AccentSearch, FoldedFindsMarkedTextAndExactKeepsTheMarks) {
    ModuleContent bible;
    bible.metadata = ModuleMetadata::create("marks", "bible", "Marks");
    bible.add_book("GEN", "Genesis");
    bible.add_book("JHN", "John");
    bible.verses = {
        verse("GEN", 1, 1, "\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA"),
        verse("JHN", 1, 1,
              "\u1F18\u03BD \u1F00\u03C1\u03C7\u1FC7 \u1F26\u03BD \u1F41 "
              "\u03BB\u03CC\u03B3\u03BF\u03C2"),
    };
    CancelFlag cancel{false};
    auto index = build_search_index(write(bible), m_index_folder, cancel, [](auto) {});
    ASSERT_TRUE(index);
    struct Case {
        std::string text;
        bool exact;
        std::uint64_t total;
    };
    // Exact matching works on decomposed text, in which the accent is a character of its own after
    // the omicron. The pattern without it therefore finds nothing, while the one with U+0301
    // before the gamma matches the indexed word, although the verse was written with the composed
    // letter.
    Case const cases[] = {
        {"\u03BB\u03BF\u03B3\u03BF\u03C3", false, 1},  // unaccented, plain sigma
        {"\u039B\u038C\u0393\u039F\u03A3", false, 1},  // capitals with tonos
        {"\u03BB\u03BF\u03B3\u03BF\u03C3", true, 0},
        {"\u03BB\u03CC\u03B3\u03BF\u03C2", true, 1},
        {"\u05D1\u05E8\u05D0\u05E9\u05D9\u05EA", false, 1},  // unpointed Hebrew
        {"\u05D1\u05E8\u05D0\u05E9\u05D9\u05EA", true, 0},
        {"\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA", true, 1},
        {"\u03BB\u03BF\u03B3*", false, 1},
        {"\u03BB\u03BF\u03B3*", true, 0},
        {"\u03BB\u03BF\u0301\u03B3*", true, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text + (c.exact ? " exact" : " folded"));
        Query query;
        query.text = c.text;
        query.exact_accents = c.exact;
        auto results = run_search(*index, query, cancel, [](auto) {});
        ASSERT_TRUE(results) << results.error().render();
        EXPECT_EQ(results->total, c.total);
    }
}

}  // namespace
}  // namespace tamsel::testing
