/*
 * Tests the reader of verse numbering files from the smallest piece up: first one side of a
 * mapping, then whole texts with chapter limits, mappings and exclusions. Bad input is checked by
 * its exact message, since callers see the error as rendered. The last tests build large texts
 * that reach each limit exactly and then go one step over, so a shift of a limit by one shows up.
 */
#include "engine/versification/numbering_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/versification/verse_text.h"

namespace tamsel {
namespace {

using testing::verse;
using testing::verse_texts;

// Returns the error as shown to a user. "(parsed)" marks an unexpected success, so it can't be
// mistaken for a message.
std::string parse_error(std::string_view text) {
    auto parsed = parse_numbering_file("test", text);
    if (parsed)
        return "(parsed)";
    return parsed.error().render();
}

// Lines "<book> <chapter>:1-2000 = <right>" for chapters 1..count.
std::string wide_mapping_lines(std::size_t count, std::string_view right) {
    // Each line uses another chapter, so no two lines share a key and every one adds 2000 left
    // verses.
    std::string text;
    for (std::size_t chapter = 1; chapter <= count; ++chapter)
        text += "GEN " + std::to_string(chapter) + ":1-2000 = " + std::string(right) + "\n";
    return text;
}

// A side is a book, a chapter and a verse or range, and is spelled out into single verses. Spaces
// around and between the parts do not matter.
TEST(MappingSide, NamesVerses) {
    struct Case {
        std::string_view side;
        std::vector<std::string> verses;
    };
    // Letters count only at the two ends of a range: 3a-5b is 3a, all of 4, then 5b. Within one
    // verse, 3a-3c runs through the letters, while 3b-3a names nothing and is still no error. If
    // just one end has a letter, the start is taken as written: 3-3a is 3, and 3a-3 is 3a.
    Case const cases[] = {
        {"GEN 1:7", {"GEN 1:7"}},
        {"  GEN   1:7  ", {"GEN 1:7"}},
        {"PSA 51:0", {"PSA 51:0"}},
        {"GEN 1:1-3", {"GEN 1:1", "GEN 1:2", "GEN 1:3"}},
        {"GEN 1:3a-3c", {"GEN 1:3a", "GEN 1:3b", "GEN 1:3c"}},
        {"GEN 1:3a-5b", {"GEN 1:3a", "GEN 1:4", "GEN 1:5b"}},
        {"GEN 1:3b-3a", {}},
        {"GEN 1:3a-3a", {"GEN 1:3a"}},
        {"GEN 1:3-3a", {"GEN 1:3"}},
        {"GEN 1:3a-3", {"GEN 1:3a"}},
        {"JSA 4294967295:1", {"JSA 4294967295:1"}},
        {"GEN1 +2:1", {"GEN1 2:1"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.side);
        auto named = parse_mapping_side(c.side);
        ASSERT_TRUE(named) << named.error().render();
        EXPECT_EQ(verse_texts(*named), c.verses);
    }
}

TEST(MappingSide, RangeLimitIsInclusive) {
    // The limit applies to the distance between the ends: 2001 - 1 = 2000 is allowed and gives
    // 2001 verses, while 1-2002 is refused in the next test.
    auto widest = parse_mapping_side("GEN 1:1-2001");
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->size(), 2001u);
    EXPECT_EQ(widest->back(), verse("GEN", 1, 2001));
}

TEST(MappingSide, RefusesBadSides) {
    struct Case {
        std::string_view side, message;
    };
    // The book needs a space after it, so "GEN1:1" has no book, not a bad one. A book code may
    // hold only letters and digits and not nine characters. Numbers must fit 32 bits: 4294967295
    // passes as a chapter above, 4294967296 does not.
    Case const cases[] = {
        {"GEN1:1", "Missing book in mapping"},
        {"", "Missing book in mapping"},
        {"ABCDEFGHI 1:1", "Invalid book code in verse numbering"},
        {"GE-N 1:1", "Invalid book code in verse numbering"},
        {"GEN 1", "Missing chapter in mapping"},
        {"GEN :1", "cannot parse integer from empty string"},
        {"GEN 1 :1", "invalid digit found in string"},
        {"GEN 4294967296:1", "number too large to fit in target type"},
        {"GEN 1:", "cannot parse integer from empty string"},
        {"GEN 1:a", "cannot parse integer from empty string"},
        {"GEN 1:3 - 5", "cannot parse integer from empty string"},
        {"GEN 1:4294967296", "number too large to fit in target type"},
        {"GEN 1:5-3", "Reversed mapping"},
        {"GEN 1:1-2002", "Verse numbering range is too large"},
        // The span is checked before the order, and without overflowing.
        {"GEN 1:4294967295-1", "Reversed mapping"},
        {"GEN 1:0-4294967295", "Verse numbering range is too large"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.side);
        auto named = parse_mapping_side(c.side);
        ASSERT_FALSE(named);
        EXPECT_EQ(named.error().render(), c.message);
    }
}

TEST(NumberingText, RefusesBadTexts) {
    struct Case {
        std::string_view text, message;
    };
    // A text needs at least one chapter limit or mapping. Comments, exclusions and "&" lines alone
    // do not count. A line with "=" is read as a mapping whatever it starts with, so "&GEN" is
    // then refused as a book code.
    Case const cases[] = {
        {"", "Verse numbering file contains no numbering information"},
        {"# comment only\n\n   \n#! GEN 1:1 = GEN 1:2\n",
         "Verse numbering file contains no numbering information"},
        {"-GEN 1:1\n-GEN 1:2-4", "Verse numbering file contains no numbering information"},
        {"&GEN 1:1", "Verse numbering file contains no numbering information"},
        {"ABCDEFGHI 1:5", "Invalid book code in verse numbering"},
        {"GEN 1", "Invalid chapter limit"},
        {"GEN 1:31 2", "Invalid chapter limit"},
        {"GEN 1:x", "invalid digit found in string"},
        {"GEN :5", "cannot parse integer from empty string"},
        {"GEN 1:2:3", "invalid digit found in string"},
        {"GEN 1:4294967296", "number too large to fit in target type"},
        // A fault in a mapping line carries the line, with the side's fault as its cause.
        {"GEN 1:31\nGEN 1:1 = GEN1:1  # note", "GEN 1:1 = GEN1:1: Missing book in mapping"},
        {"&GEN 1:1 = GEN 1:2", "&GEN 1:1 = GEN 1:2: Invalid book code in verse numbering"},
        {"GEN 1:5-3 = GEN 1:1", "GEN 1:5-3 = GEN 1:1: Reversed mapping"},
        {"GEN 1:1 = GEN 1:1-2002", "GEN 1:1 = GEN 1:1-2002: Verse numbering range is too large"},
        {"GEN 1:1 = GEN 1", "GEN 1:1 = GEN 1: Missing chapter in mapping"},
        // An exclusion's fault is the side's own.
        {"GEN 1:31\n-GEN 1:5-3", "Reversed mapping"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text), c.message);
    }
}

TEST(NumberingText, MappingLineErrorKeepsTheSideAsCause) {
    // The byte order mark, the outer spaces and the carriage return are all stripped before the
    // line is quoted in the error.
    auto parsed = parse_numbering_file("test", "\xEF\xBB\xBF GEN 1:1 = GEN1:1 \r\n");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), "GEN 1:1 = GEN1:1");
    EXPECT_EQ(parsed.error().causes(), std::vector<std::string>{"Missing book in mapping"});
}

TEST(NumberingText, ReadsBookLines) {
    // A chapter given twice keeps the later limit: 2:25 gives way to 2:20. Chapter 0 and a limit
    // of 0 are both accepted, and GEN1 is a book apart from GEN.
    auto scheme = parse_numbering_file("test", "GEN 1:31 2:25\nGEN1 1:5\nGEN 2:20 0:3 7:0");
    ASSERT_TRUE(scheme) << scheme.error().render();
    Versification::LastVerses const expected = {
        {{"GEN", 0}, 3}, {{"GEN", 1}, 31}, {{"GEN", 2}, 20}, {{"GEN", 7}, 0}, {{"GEN1", 1}, 5}};
    EXPECT_EQ(scheme->last_verses(), expected);
    EXPECT_EQ(scheme->name(), "test");
}

TEST(NumberingText, PairsAndStoresMappings) {
    // Sides of equal length pair verse by verse, as LEV does. Otherwise every left verse gets all
    // the right ones: each of the two EXO verses gets three. Repeated lines add up without
    // duplicates. An empty right side still stores its key, and an empty left side stores nothing.
    auto scheme = parse_numbering_file("test",
                                       "GEN 1:1-3 = GEN 2:2\n"
                                       "EXO 1:1-2 = EXO 1:3-5\n"
                                       "LEV 1:1-2 = LEV 2:1-2\n"
                                       "NUM 1:1 = NUM 1:2\n"
                                       "NUM 1:1 = NUM 1:2\n"
                                       "NUM 1:1 = NUM 1:9\n"
                                       "NUM 1:1 = NUM 1:3\n"
                                       "DEU 1:1 = DEU 1:3b-3a\n"
                                       "DEU 1:3b-3a = DEU 1:1\n");
    ASSERT_TRUE(scheme) << scheme.error().render();
    std::vector<std::pair<std::string, std::vector<std::string>>> stored;
    for (auto const& [key, standards] : scheme->mappings())
        stored.push_back({testing::verse_text(key), verse_texts(standards)});
    std::vector<std::pair<std::string, std::vector<std::string>>> const expected = {
        {"DEU 1:1", {}},
        {"EXO 1:1", {"EXO 1:3", "EXO 1:4", "EXO 1:5"}},
        {"EXO 1:2", {"EXO 1:3", "EXO 1:4", "EXO 1:5"}},
        {"GEN 1:1", {"GEN 2:2"}},
        {"GEN 1:2", {"GEN 2:2"}},
        {"GEN 1:3", {"GEN 2:2"}},
        {"LEV 1:1", {"LEV 2:1"}},
        {"LEV 1:2", {"LEV 2:2"}},
        {"NUM 1:1", {"NUM 1:2", "NUM 1:9", "NUM 1:3"}},
    };
    EXPECT_EQ(stored, expected);
    // Mappings alone make a valid text; no chapter limits are made up from them.
    EXPECT_TRUE(scheme->last_verses().empty());
}

TEST(NumberingText, ReadsExclusions) {
    // A space after the dash is allowed, and an exclusion may be a range, here of two lettered
    // parts.
    auto scheme = parse_numbering_file("test", "GEN 1:31\n-GEN 1:5\n- GEN 1:7a-7b\n");
    ASSERT_TRUE(scheme) << scheme.error().render();
    Versification::Excluded const expected = {verse("GEN", 1, 5), verse("GEN", 1, 7, "a"),
                                              verse("GEN", 1, 7, "b")};
    EXPECT_EQ(scheme->excluded(), expected);
}

TEST(NumberingText, IgnoresLineEndingsMarksAndComments) {
    auto plain = parse_numbering_file("test",
                                      "GEN 1:31 2:25\n"
                                      "GEN 1:1 = GEN 1:2\n"
                                      "-GEN 1:9\n");
    // Must read the same as the plain text. Marks may repeat and may stand at the start of a later
    // line, a comment may follow a verse without a space, and an "=" inside a comment does not
    // make the line a mapping.
    auto decorated = parse_numbering_file("test",
                                          "\xEF\xBB\xBFGEN 1:31 2:25 # the first book\r\n"
                                          "  # indented comment = not a mapping\r\n"
                                          "\xEF\xBB\xBF\xEF\xBB\xBF\tGEN 1:1 = GEN 1:2#!x\r\n"
                                          "& GEN 9:9\r\n"
                                          "-GEN 1:9\r\n"
                                          "\r\n");
    ASSERT_TRUE(plain) << plain.error().render();
    ASSERT_TRUE(decorated) << decorated.error().render();
    EXPECT_EQ(decorated->last_verses(), plain->last_verses());
    EXPECT_EQ(decorated->mappings(), plain->mappings());
    EXPECT_EQ(decorated->excluded(), plain->excluded());
}

TEST(NumberingText, SizeLimitIsInclusive) {
    std::string text = "GEN 1:31\n#";
    // Fills the comment up to the limit exactly, so size is the sole thing that differs between
    // the two texts.
    text.resize(max_numbering_text_bytes, '#');
    EXPECT_TRUE(parse_numbering_file("test", text));
    text += '#';
    EXPECT_EQ(parse_error(text), "Verse numbering file is too large");
}

TEST(NumberingText, CorrespondenceLimit) {
    // 50 lines of 2000 paired verses reach the limit exactly.
    auto full = wide_mapping_lines(50, "GEN 1:1-2000");
    EXPECT_TRUE(parse_numbering_file("test", full));
    // A single further pair is refused.
    EXPECT_EQ(parse_error(full + "EXO 1:1 = EXO 1:2"),
              "Verse numbering has too many correspondences");
    // Unpaired sides multiply: 2000 verses to two verses each are 4000.
    EXPECT_TRUE(parse_numbering_file("test", wide_mapping_lines(25, "GEN 1:1-2")));
    // 25 lines cost 25 x 4000 = 100,000 and just fit; the 26th brings it to 104,000.
    EXPECT_EQ(parse_error(wide_mapping_lines(26, "GEN 1:1-2")),
              "Verse numbering has too many correspondences");
}

TEST(NumberingText, LeftVersesWithoutStandardVersesCountTowardsTheLimit) {
    // Each line stores 2000 keys with empty lists. Without counting them, a text within the
    // size limit could store tens of millions of keys.
    auto full = wide_mapping_lines(50, "GEN 1:3b-3a");
    // The right side 3b-3a names no verse, so every key is stored with an empty list and costs
    // one: 50 x 2000 = 100,000.
    auto scheme = parse_numbering_file("test", full);
    ASSERT_TRUE(scheme) << scheme.error().render();
    EXPECT_EQ(scheme->mappings().size(), 100'000u);
    EXPECT_TRUE(scheme->mappings().begin()->second.empty());
    // One more key is refused although it too brings no standard verse.
    EXPECT_EQ(parse_error(full + "GEN 99:1 = GEN 1:3b-3a"),
              "Verse numbering has too many correspondences");
}

TEST(NumberingText, ChapterAndExclusionLimits) {
    // Puts all the chapters on one book line, since the limit counts chapters and not lines.
    auto chapters = [](std::size_t count) {
        std::string line = "GEN";
        for (std::size_t chapter = 1; chapter <= count; ++chapter)
            line += " " + std::to_string(chapter) + ":1";
        return line;
    };
    EXPECT_TRUE(parse_numbering_file("test", chapters(100'000)));
    EXPECT_EQ(parse_error(chapters(100'001)),
              "Verse numbering has too many exclusions or chapters");

    // The chapter limit is needed because exclusions alone are refused as holding no numbering
    // information.
    std::string exclusions = "GEN 1:1\n";
    for (std::size_t chapter = 1; chapter <= 50; ++chapter)
        exclusions += "-GEN " + std::to_string(chapter) + ":1-2000\n";
    // 50 x 2000 = 100,000 exclusions are accepted beside one chapter limit, so the two are counted
    // separately and not added together.
    EXPECT_TRUE(parse_numbering_file("test", exclusions));
    EXPECT_EQ(parse_error(exclusions + "-EXO 1:1"),
              "Verse numbering has too many exclusions or chapters");
}

}  // namespace
}  // namespace tamsel
