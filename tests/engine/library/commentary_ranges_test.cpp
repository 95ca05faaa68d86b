/*
 * Looks up commentary articles by passage and checks the range rules, the handling of damaged rows
 * and the cache behind the lookup. The fixture writes articles into a module file, the tests may
 * alter its rows with SQL, and commentary_for_passage answers from the opened module. Opening
 * already loads the ranges of the articles, so a fault in a range column shows at the open, while
 * markup is checked when an article matches a passage. Article ids count from 0 in the order
 * given, and the SQL statements rely on that.
 */
#include "engine/library/commentary_ranges.h"

#include <gtest/gtest.h>

#include "engine/library/module_db.h"
#include "engine/library/module_writer.h"
#include "tests/engine/library/library_fixture.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

using testing::execute_sql;

class CommentaryRanges : public testing::LibraryTest {
  protected:
    // Every call uses the same module id and folder, so a test writes one commentary at a time.
    fs::path written(std::vector<CommentaryEntry> articles) {
        ModuleContent content;
        content.metadata = ModuleMetadata::create("notes", "commentary", "Notes");
        content.commentary = std::move(articles);
        return write_module(m_root, content).value();
    }
    // The markup of every article that covers the passage.
    static std::vector<std::string> covering(ModuleDb& db, VerseRef const& passage) {
        // The order of the entries is kept, so the expected lists below check it as well.
        std::vector<std::string> found;
        auto entries = commentary_for_passage(db, passage).value();
        for (auto const& entry : entries)
            found.push_back(entry.markup);
        return found;
    }
};

TEST_F(CommentaryRanges, MatchesEveryArticleWhoseRangeIncludesThePassage) {
    auto db = open_module(written({
                              {{"MAT", 5, 1, ""}, {"MAT", 7, 29, ""}, "sermon"},
                              {{"GEN", 50, 1, ""}, {"EXO", 2, 5, ""}, "joseph"},
                              {{"GEN", 1, 1, ""}, {"DEU", 34, 12, ""}, "torah"},
                              {{"MAT", 6, 9, ""}, {"MAT", 6, 13, ""}, "prayer"},
                          }))
                  .value();
    using List = std::vector<std::string>;
    struct Case {
        VerseRef passage;
        List expected;
    };
    // Positions compare by book, then chapter, then verse. Exodus 1:1 lies within Genesis 50:1 to
    // Exodus 2:5 although its chapter number is below 50. Both ends are included: Exodus 2:5 still
    // matches joseph and 2:6 does not.
    Case const cases[] = {
        {{"MAT", 6, 10, ""}, {"sermon", "prayer"}},  // two rows, lower id first
        {{"MAT", 5, 1, ""}, {"sermon"}},
        {{"MAT", 7, 29, "b"}, {"sermon"}},  // the part does not matter
        {{"MAT", 7, 30, ""}, {}},
        {{"MRK", 1, 1, ""}, {}},
        {{"GEN", 50, 26, ""}, {"joseph", "torah"}},
        {{"EXO", 1, 1, ""}, {"joseph", "torah"}},
        {{"EXO", 2, 5, ""}, {"joseph", "torah"}},
        {{"EXO", 2, 6, ""}, {"torah"}},
        {{"NUM", 20, 1, ""}, {"torah"}},
        {{"JOS", 1, 1, ""}, {}},
        {{"Gen", 1, 1, ""}, {}},  // not a canonical code
        {{"XYZ", 1, 1, ""}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.passage.book + " " + std::to_string(c.passage.chapter) + ":" +
                     std::to_string(c.passage.verse));
        EXPECT_EQ(covering(db, c.passage), c.expected);
    }
    // An entry carries the full stored range of its article, not the passage that was asked for.
    auto entries = commentary_for_passage(db, {"EXO", 1, 1, ""}).value();
    EXPECT_EQ(entries[0].start, (VerseRef{"GEN", 50, 1, ""}));
    EXPECT_EQ(entries[0].end, (VerseRef{"EXO", 2, 5, ""}));
}

TEST_F(CommentaryRanges, NonCanonicalStoredBooks) {
    auto file = written({{{"GEN", 1, 1, ""}, {"GEN", 1, 1, ""}, "open end"},
                         {{"GEN", 1, 1, ""}, {"GEN", 1, 1, ""}, "never"}});
    // An unknown end book leaves the range open, so it reaches from Genesis 1:1 past Revelation.
    // An unknown start book gives the range no place to begin, and the article matches nothing.
    execute_sql(file,
                "UPDATE commentary SET end_book='ZZZ' WHERE id=0;"
                "UPDATE commentary SET book='ZZZ' WHERE id=1;");
    auto db = open_module(file).value();
    for (VerseRef passage :
         {VerseRef{"GEN", 1, 1, ""}, VerseRef{"REV", 22, 21, ""}, VerseRef{"JUB", 50, 13, ""}})
        EXPECT_EQ(covering(db, passage), std::vector<std::string>{"open end"});
    // The start still holds for the open range: chapter 0 comes before Genesis 1:1.
    EXPECT_TRUE(covering(db, {"GEN", 0, 5, ""}).empty());
}

TEST_F(CommentaryRanges, BadMarkupFailsOnlyThePassagesItCovers) {
    auto file = written({{{"ROM", 1, 1, ""}, {"ROM", 1, 7, ""}, "greeting"},
                         {{"ROM", 1, 8, ""}, {"ROM", 1, 9, ""}, "thanks"}});
    execute_sql(file, "UPDATE commentary SET markup='<script/>' WHERE id=1");
    // The open succeeds in spite of the bad row, because its probe at Genesis 1:0 touches neither
    // of the two Romans articles.
    auto db = open_module(file).value();
    EXPECT_EQ(covering(db, {"ROM", 1, 3, ""}), std::vector<std::string>{"greeting"});
    EXPECT_EQ(commentary_for_passage(db, {"ROM", 1, 9, ""}).error().render(),
              "Unsafe markup element: script");
}

TEST_F(CommentaryRanges, OpenRefusesACommentaryWhoseRangesCannotBeListed) {
    struct Case {
        std::string sql, message;
    };
    // The indexes in the messages count the columns of the range query from zero: chapter 2, verse
    // 3, end_book 4. SQLite stores 1.5 as a real number even in an integer column, so the type is
    // checked on reading, and -2 has the right type but is below the range of a verse.
    Case const cases[] = {
        {"ALTER TABLE commentary DROP COLUMN end_chapter", "no such column: end_chapter"},
        {"UPDATE commentary SET end_book=NULL",
         "Invalid column type Null at index: 4, name: end_book"},
        {"UPDATE commentary SET verse=-2", "Integer -2 out of range at index: 3, name: verse"},
        {"UPDATE commentary SET chapter=1.5",
         "Invalid column type Real at index: 2, name: chapter"},
        // The open probes Genesis 1:0, so bad markup of an article there is found at once.
        {"UPDATE commentary SET verse=0, markup='<x/>'", "Unsafe markup element: x"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        // The file is written anew for each case, so the damage of one does not carry over to the
        // next.
        auto file = written({{{"GEN", 1, 1, ""}, {"GEN", 1, 3, ""}, "first"}});
        execute_sql(file, c.sql);
        auto db = open_module(file);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().render(), c.message);
    }
}

TEST_F(CommentaryRanges, CacheFillsOnceAndOnlyOnSuccess) {
    auto file = written({{{"GEN", 1, 1, ""}, {"GEN", 1, 3, ""}, "first"}});
    auto db = open_module(file).value();
    // The probe made by the open has already filled the cache, with one range for the one article.
    ASSERT_TRUE(db.commentary_range_cache().has_value());
    EXPECT_EQ(db.commentary_range_cache()->size(), 1u);

    // Emptying the cache by hand makes the next lookup that needs the ranges read them from the
    // file again.
    db.commentary_range_cache().reset();
    EXPECT_TRUE(covering(db, {"XYZ", 1, 1, ""}).empty());
    EXPECT_FALSE(db.commentary_range_cache().has_value()) << "a foreign book reads nothing";

    // The renamed column makes the range query fail while the module stays open. The cache must
    // remain empty afterwards, or the failure would pass for a commentary without articles.
    execute_sql(file, "ALTER TABLE commentary RENAME COLUMN end_verse TO last_verse");
    EXPECT_EQ(commentary_for_passage(db, {"GEN", 1, 2, ""}).error().render(),
              "no such column: end_verse");
    EXPECT_FALSE(db.commentary_range_cache().has_value());
    // With the column back, the same open module recovers: the lookup loads the ranges and fills
    // the cache.
    execute_sql(file, "ALTER TABLE commentary RENAME COLUMN last_verse TO end_verse");
    EXPECT_EQ(covering(db, {"GEN", 1, 2, ""}), std::vector<std::string>{"first"});

    // The cached ranges are kept; a row that vanished under them is reported.
    execute_sql(file, "DELETE FROM commentary");
    // The cached range still matches Genesis 1:2, but fetching the markup of its row finds
    // nothing, which gives an error and not an empty list.
    EXPECT_EQ(commentary_for_passage(db, {"GEN", 1, 2, ""}).error().render(),
              "Query returned no rows");
}

}  // namespace
}  // namespace tamsel
