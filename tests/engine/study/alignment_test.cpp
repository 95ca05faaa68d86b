#include "engine/study/alignment.h"

#include "study_fixture.h"

namespace tamsel::testing {
namespace {

// One row as "reference@origin: cell | cell", a cell being its verses' markup or "-".
std::vector<std::string> rows_of(std::vector<AlignedRow> const& rows,
                                 std::map<std::string, std::string> names) {
    std::vector<std::string> out;
    for (auto const& row : rows) {
        auto const& reference = row.reference;
        std::string line = reference.book + " " + std::to_string(reference.chapter) + ":" +
                           std::to_string(reference.verse) + "@" + names[row.origin] + ":";
        for (auto const& cell : row.columns) {
            line += " |";
            if (cell.verses.empty()) {
                EXPECT_EQ(cell.message, "This passage does not exist in this Bible.");
                line += " -";
            }
            for (auto const& verse : cell.verses)
                line += " " + verse.markup;
        }
        out.push_back(line);
    }
    return out;
}

class Alignment : public StudyTest {
  protected:
    void SetUp() override {
        StudyTest::SetUp();
        if (IsSkipped())
            return;
        // Psalm 51 three ways: with the title as verses 1-2 (org), without it (eng), and as
        // Psalm 50 (lxx). The org Bible also has a verse 22 that no numbering knows.
        auto org = numbered_bible("org", "org", "PSA", {{51, 22}});
        m_eng = write(numbered_bible("eng", "eng", "PSA", {{51, 19}}));
        m_org = write(org);
        m_lxx = write(numbered_bible("lxx", "lxx", "PSA", {{50, 21}}));
        m_names = {{m_eng, "eng"}, {m_org, "org"}, {m_lxx, "lxx"}};
    }
    Result<std::vector<AlignedRow>> align(std::string const& base, std::vector<std::string> columns,
                                          std::uint32_t chapter = 51) {
        return align_bibles(*m_modules, base, VerseRef("PSA", chapter, 1), columns);
    }
    std::string m_eng, m_org, m_lxx;
    std::map<std::string, std::string> m_names;
};

TEST_F(Alignment, RowsFollowTheBaseNumberingAcrossSchemes) {
    auto rows = align(m_eng, {m_eng, m_org, m_lxx});
    ASSERT_TRUE(rows) << rows.error().render();
    auto lines = rows_of(*rows, m_names);
    ASSERT_EQ(lines.size(), 21u);
    // The title: no verse 0 in the eng Bible, two verses in the others.
    EXPECT_EQ(lines[0], "PSA 51:0@eng: | - | org 51:1 org 51:2 | lxx 50:1 lxx 50:2");
    EXPECT_EQ(lines[1], "PSA 51:1@eng: | eng 51:1 | org 51:3 | lxx 50:3");
    EXPECT_EQ(lines[19], "PSA 51:19@eng: | eng 51:19 | org 51:21 | lxx 50:21");
    // A verse with no counterpart in the base numbering gets a row of its own.
    EXPECT_EQ(lines[20], "PSA 51:22@org: | - | org 51:22 | -");
}

TEST_F(Alignment, BaseOutsideTheColumnsKeepsTheBaseNumbering) {
    auto rows = align(m_org, {m_lxx, m_eng});
    ASSERT_TRUE(rows) << rows.error().render();
    auto lines = rows_of(*rows, m_names);
    // org 51:22 exists in no numbering and no column has it: no row.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "PSA 51:1@org: | lxx 50:1 | -");
    EXPECT_EQ(lines[2], "PSA 51:3@org: | lxx 50:3 | eng 51:1");
    EXPECT_EQ(lines[20], "PSA 51:21@org: | lxx 50:21 | eng 51:19");

    // The same key twice gives two equal cells.
    auto twice = align(m_eng, {m_lxx, m_lxx});
    ASSERT_TRUE(twice);
    for (auto const& row : *twice)
        EXPECT_EQ(row.columns[0], row.columns[1]);

    // A base chapter that is empty still aligns from the request's own reference.
    auto bare = write(numbered_bible("bare", "lxx", "PSA", {}));
    m_names[bare] = "bare";
    auto empty = align(bare, {m_org, m_eng}, 50);
    ASSERT_TRUE(empty) << empty.error().render();
    lines = rows_of(*empty, m_names);
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[2], "PSA 50:3@bare: | org 51:3 | eng 51:1");
    EXPECT_EQ(lines[21], "PSA 51:22@org: | org 51:22 | -");
}

TEST_F(Alignment, RefusesBadColumnLists) {
    for (auto const& columns :
         {std::vector<std::string>{m_eng}, std::vector<std::string>(7, m_eng)}) {
        auto refused = align(m_eng, columns);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().render(), choose_two_to_six_text);
    }
    ModuleContent commentary;
    commentary.metadata = ModuleMetadata::create("notes", "commentary", "Notes");
    auto notes = write(commentary);
    EXPECT_EQ(align(m_eng, {m_org, notes}).error().render(), comparison_requires_bibles_text);
    EXPECT_EQ(align(m_eng, {"/gone.bible", notes}).error().render(),
              "This module is no longer installed");
    EXPECT_EQ(align("/gone.bible", {m_org, m_eng}).error().render(),
              "This module is no longer installed");
}

}  // namespace
}  // namespace tamsel::testing
