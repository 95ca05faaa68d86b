/*
 * Exercises reading verses back from a module file: whole chapters, single verses, ranges and
 * divided verses, with their notes and headings. Each test starts from a sample Bible written to
 * disk, and several then change the file with plain SQL to stand for what another program might
 * leave there. Reads must return rows in order with their own notes, and must refuse unsafe or
 * mistyped content with an exact message. The last test keeps one connection open across such a
 * change, so that an earlier successful read cannot hide it.
 */
#include <gtest/gtest.h>

#include "engine/library/module_db.h"
#include "engine/library/module_writer.h"
#include "tests/engine/library/library_fixture.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

using testing::execute_sql;
using testing::sample_bible;

class VerseReading : public testing::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        m_file = write_module(m_root, sample_bible()).value();
    }
    // Opens the file as it is now, so a test that plants rows calls this after its SQL.
    ModuleDb opened() { return open_module(m_file).value(); }

    // "verse+part-end" of each row, in order.
    static std::vector<std::string> addresses(std::vector<ChapterVerse> const& rows) {
        // Verse 4 part a gives "4a-4", and a row that runs from verse 5 to 6 gives "5-6".
        std::vector<std::string> found;
        for (auto const& row : rows)
            found.push_back(std::to_string(row.reference.verse) + row.reference.part + "-" +
                            std::to_string(row.end_verse));
        return found;
    }

    fs::path m_file;
};

TEST_F(VerseReading, ReadsTheChapterAsItWasWritten) {
    auto db = opened();
    auto rows = db.read_verses("GEN", 1).value();
    auto const expected = sample_bible().verses;
    // The sample holds other chapters too, so only its first six rows are compared; the loop
    // relies on this count to stay within them.
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], expected[i]) << i;
    EXPECT_EQ(addresses(rows),
              (std::vector<std::string>{"1-1", "2-2", "3-3", "4a-4", "4b-4", "5-6"}));
    EXPECT_EQ(json::to_compact(rows[0].to_json()),
              R"({"reference":{"book":"GEN","chapter":1,"verse":1,"part":""},"end_verse":1,)"
              R"("markup":"In the <i>beginning</i>","paragraph":true,"notes":[{"marker":"a",)"
              R"("kind":"footnote","markup":"Or <i>first</i>"},{"marker":"b","kind":"cross",)"
              R"("markup":"John 1:1"}],"headings":["The Creation"]})");
}

TEST_F(VerseReading, SelectsTheRowsThatCoverAVerse) {
    auto db = opened();
    struct Case {
        VerseRef reference;
        std::vector<std::string> expected;
    };
    // A reference without a part takes every part of the verse, while one with a part needs an
    // exact match, so 3a finds nothing although verse 3 exists. What the module lacks gives an
    // empty list, not an error.
    Case const cases[] = {
        {{"GEN", 1, 6, ""}, {"5-6"}},  // inside a range row
        {{"GEN", 1, 5, ""}, {"5-6"}},
        {{"GEN", 1, 3, ""}, {"3-3"}},
        {{"GEN", 1, 4, ""}, {"4a-4", "4b-4"}},  // both parts, a first
        {{"GEN", 1, 4, "b"}, {"4b-4"}},
        {{"GEN", 1, 4, "c"}, {}},
        {{"GEN", 1, 3, "a"}, {}},
        {{"GEN", 1, 7, ""}, {}},
        {{"GEN", 9, 1, ""}, {}},  // a chapter the module lacks
        {{"REV", 1, 1, ""}, {}},  // a book the module lacks
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.reference.book + " " + std::to_string(c.reference.chapter) + ":" +
                     std::to_string(c.reference.verse) + c.reference.part);
        EXPECT_EQ(addresses(db.read_verse(c.reference).value()), c.expected);
    }
    EXPECT_TRUE(db.read_verses("GEN", 99).value().empty());
}

TEST_F(VerseReading, VerseZeroComesFirstAndNotesFollowTheirOrdinals) {
    // Rows planted out of order, as another producer might leave them.
    execute_sql(m_file,
                "INSERT INTO verses VALUES('GEN',1,0,'',0,'A song of ascents',0);"
                "DELETE FROM notes;"
                "INSERT INTO notes VALUES('GEN',1,1,'',2,'c','k','third');"
                "INSERT INTO notes VALUES('GEN',1,1,'',0,'a','k','first');"
                "INSERT INTO notes VALUES('GEN',1,1,'',1,'b','k','second');"
                // Rows no verse row can own are not read.
                "INSERT INTO notes VALUES('GEN',1,1,NULL,3,NULL,NULL,NULL);"
                "INSERT INTO notes VALUES('GEN',1,1.5,'',0,NULL,NULL,NULL);"
                "INSERT INTO headings VALUES('GEN',1,2,x'00',0,NULL);");
    auto db = opened();
    auto read = db.read_verses("GEN", 1);
    // The planted rows with a NULL, fractional or blob address also hold NULL in their text
    // columns. The chapter must read without error, which shows that they are passed over rather
    // than converted.
    ASSERT_TRUE(read) << read.error().render();
    auto rows = std::move(read).value();
    // The sample's six rows and the planted verse 0, which moves verse 1 to index 1 below.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].reference.verse, 0u);
    std::vector<std::string> notes;
    for (auto const& note : rows[1].notes)
        notes.push_back(note.markup);
    EXPECT_EQ(notes, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(VerseReading, NotesAndHeadingsStayWithTheirRows) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create("overlap", "bible", "Overlap");
    content.add_book("JHN", "John");
    // This row covers verses 1 to 3, so it overlaps both rows of verse 2. Notes and headings must
    // follow the row's own address, not the verses it covers.
    auto range = testing::verse("JHN", 1, 1, "one to three", "", 3);
    range.notes = {{"a", "k", "on the range"}};
    auto second = testing::verse("JHN", 1, 2, "two");
    second.notes = {{"b", "k", "on two"}};
    second.headings = {"Two"};
    auto divided = testing::verse("JHN", 1, 2, "two b", "b");
    divided.headings = {"Two b"};
    auto fourth = testing::verse("JHN", 1, 4, "four");
    fourth.notes = {{"d", "k", "on four"}};
    content.verses = {range, second, divided, fourth};
    auto db = open_module(write_module(m_root, content).value()).value();

    EXPECT_EQ(db.read_verses("JHN", 1).value(), content.verses);
    // Verse 2 is answered by three rows: the range that spans it, then the undivided row, then
    // part b. Verse 3 has only the range, and verse 4 lies past its end.
    EXPECT_EQ(db.read_verses("JHN", 1, 2).value(), (std::vector{range, second, divided}));
    EXPECT_EQ(db.read_verses("JHN", 1, 3).value(), std::vector{range});
    // Asking for part b leaves out the range, whose part is empty, even though it spans verse 2.
    EXPECT_EQ(db.read_verse({"JHN", 1, 2, "b"}).value(), std::vector{divided});
    EXPECT_EQ(db.read_verses("JHN", 1, 4).value(), std::vector{fourth});
}

TEST_F(VerseReading, StoredMarkupIsCheckedAgain) {
    struct Case {
        std::string sql, message;
    };
    // The tags are balanced, so depth is the only fault. At 100,000 levels the check must also
    // refuse the text without exhausting the stack.
    std::string deep;
    for (int level = 0; level < 100000; ++level)
        deep += "<b>";
    for (int level = 0; level < 100000; ++level)
        deep += "</b>";
    // Only faults in a verse's own markup carry the "Unsafe stored verse" prefix; those in notes
    // and headings come bare. The last two cases fail on the column's value or type, and the
    // message names the column.
    Case const cases[] = {
        // Written by another program: the page would never lay it out.
        {"UPDATE verses SET markup='" + deep + "' WHERE verse=2",
         "Unsafe stored verse: Stored markup is nested more than 256 elements deep"},
        {"UPDATE verses SET markup='<script>x</script>' WHERE verse=2",
         "Unsafe stored verse: Unsafe markup element: script"},
        {"UPDATE notes SET markup='<script>x</script>' WHERE ordinal=1",
         "Unsafe markup element: script"},
        {"UPDATE headings SET markup='<iframe/>'", "Unsafe markup element: iframe"},
        {"UPDATE verses SET verse=-1 WHERE verse=3",
         "Integer -1 out of range at index: 0, name: verse"},
        {"UPDATE verses SET markup=x'41' WHERE verse=3",
         "Invalid column type Blob at index: 3, name: markup"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        // A fresh file for each case keeps one case's damage from answering for the next.
        fs::remove(m_file);
        m_file = write_module(m_root, sample_bible()).value();
        execute_sql(m_file, "PRAGMA ignore_check_constraints=ON;" + c.sql);
        auto db = opened();
        auto chapter = db.read_verses("GEN", 1);
        ASSERT_FALSE(chapter);
        EXPECT_EQ(chapter.error().render(), c.message);
        // The module stays usable: another chapter still reads.
        EXPECT_EQ(db.read_verses("EXO", 1).value().size(), 1u);
    }
}

// A chapter that passed is not checked again while the file is unchanged, but what another
// connection commits afterwards is: the chapter and each of its verses then fail as if read
// first.
TEST_F(VerseReading, ChecksAgainWhatIsCommittedAfterARead) {
    struct Case {
        std::string sql;
        std::uint32_t verse;  // the verse the change reaches
        std::string message;
    };
    Case const cases[] = {
        {"UPDATE verses SET markup='<script>x</script>' WHERE verse=2", 2,
         "Unsafe stored verse: Unsafe markup element: script"},
        {"UPDATE notes SET markup='<script>x</script>' WHERE ordinal=1", 1,
         "Unsafe markup element: script"},
        {"UPDATE headings SET markup='<iframe/>'", 1, "Unsafe markup element: iframe"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        fs::remove(m_file);
        m_file = write_module(m_root, sample_bible()).value();
        // This connection stays open while execute_sql changes the file; opening it again after
        // the change would not test whether an earlier verdict is dropped.
        auto db = opened();
        ASSERT_EQ(db.read_verses("GEN", 1).value().size(), 6u);
        // The second read is of a chapter that has already passed, the state in which the check
        // may be skipped; the single verse is read in that state too.
        ASSERT_EQ(db.read_verses("GEN", 1).value().size(), 6u);
        ASSERT_EQ(db.read_verse({"GEN", 1, c.verse, ""}).value().size(), 1u);
        execute_sql(m_file, c.sql);
        auto chapter = db.read_verses("GEN", 1);
        ASSERT_FALSE(chapter);
        EXPECT_EQ(chapter.error().render(), c.message);
        // The verse alone must fail with the same message as its chapter, so a fault is not missed
        // by asking for less.
        auto verse = db.read_verse({"GEN", 1, c.verse, ""});
        ASSERT_FALSE(verse);
        EXPECT_EQ(verse.error().render(), c.message);
        // Nor does a failed read leave a verdict behind.
        EXPECT_FALSE(db.read_verses("GEN", 1));
    }
}

}  // namespace
}  // namespace tamsel
