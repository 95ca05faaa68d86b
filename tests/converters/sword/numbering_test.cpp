/*
 * Pins down the built-in verse numberings: their totals, some rows in which they differ, and the
 * names that slot_key gives to index positions. The helpers sum up a table per testament, and the
 * first test sets these sums beside the length of the slot_key list. A changed verse count would
 * shift every later position in an index, so such a change shows up in both numbers.
 */
#include "converters/sword/numbering.h"

#include <gtest/gtest.h>

namespace tamsel::sword {
namespace {

struct Totals {
    std::size_t books = 0, chapters = 0, verses = 0;
    // Lets one expectation compare the three totals together.
    bool operator==(Totals const&) const = default;
};

Totals totals(std::string_view versification, Testament testament) {
    Totals sum;
    for (auto const& book : *numbering_table(versification).value()) {
        if (book.testament != testament)
            continue;
        ++sum.books;
        sum.chapters += book.verse_counts.size();
        for (auto count : book.verse_counts)
            sum.verses += count;
    }
    return sum;
}

// Names are matched exactly, case included. The reference points into the table itself, which must
// outlive the temporary result it was taken from. An unknown name throws, since there is no book
// to refer to.
NumberingBook const& book(std::string_view versification, std::string_view name) {
    for (auto const& found : *numbering_table(versification).value()) {
        if (found.name == name)
            return found;
    }
    throw std::runtime_error("no book " + std::string(name));
}

std::size_t sum(std::vector<std::uint32_t> const& counts) {
    std::size_t total = 0;
    for (auto count : counts)
        total += count;
    return total;
}

TEST(Numbering, BuiltInTablesHaveTheirTotals) {
    struct Case {
        std::string_view versification;
        Totals old_testament, new_testament;
        std::size_t old_positions, new_positions;
    };
    // The positions are 2 testament headings plus one per book, chapter and verse. For the KJV Old
    // Testament that is 2 + 39 + 929 + 23145 = 24115. Leningrad has no New Testament books, so
    // just the 2 headings remain.
    Case const cases[] = {
        {"KJV", {39, 929, 23145}, {27, 260, 7957}, 24115, 8246},
        {"Leningrad", {39, 929, 23213}, {0, 0, 0}, 24183, 2},
        {"lxx", {57, 1252, 31630}, {27, 260, 7964}, 32941, 8253},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.versification);
        EXPECT_EQ(totals(c.versification, Testament::Old), c.old_testament);
        EXPECT_EQ(totals(c.versification, Testament::New), c.new_testament);
        EXPECT_EQ(slot_key(c.versification, "ot").value().size(), c.old_positions);
        EXPECT_EQ(slot_key(c.versification, "nt").value().size(), c.new_positions);
    }
    // An empty name selects the KJV table.
    EXPECT_EQ(numbering_table("").value(), numbering_table("kjv").value());
}

TEST(Numbering, TellingRowsMatch) {
    EXPECT_EQ(book("kjv", "Psalms").verse_counts.size(), 150u);
    // Equal chapter counts can hide different verse counts: Psalms has 150 chapters in both KJV
    // and Leningrad, but 2461 verses against 2527.
    EXPECT_EQ(sum(book("kjv", "Psalms").verse_counts), 2461u);
    EXPECT_EQ(book("leningrad", "Psalms").verse_counts.size(), 150u);
    EXPECT_EQ(sum(book("leningrad", "Psalms").verse_counts), 2527u);
    EXPECT_EQ(book("lxx", "Psalms").verse_counts.size(), 151u);
    EXPECT_EQ(sum(book("lxx", "Psalms").verse_counts), 2574u);
    EXPECT_EQ(book("leningrad", "Joel").verse_counts.size(), 4u);
    EXPECT_EQ(book("leningrad", "Malachi").verse_counts.size(), 3u);
    EXPECT_EQ(book("lxx", "Esther").verse_counts.size(), 16u);
    EXPECT_EQ(book("lxx", "Daniel").verse_counts.size(), 12u);
    EXPECT_EQ(sum(book("lxx", "Daniel").verse_counts), 428u);
    EXPECT_EQ(book("lxx", "I Enoch").verse_counts.size(), 108u);
    EXPECT_EQ(sum(book("kjv", "III John").verse_counts), 14u);
    EXPECT_EQ(sum(book("lxx", "III John").verse_counts), 15u);
    auto const& leningrad = *numbering_table("leningrad").value();
    // The order of the books belongs to the numbering too, because it decides where each book
    // starts in the index.
    EXPECT_EQ(leningrad[7].name, "I Samuel");
    EXPECT_EQ(leningrad.back().name, "Nehemiah");
}

TEST(SlotKey, NamesEveryIndexPosition) {
    auto old_keys = slot_key("KJV", "ot").value();
    // Chapter 0 stands for the heading of a book and verse 0 for that of a chapter, so Genesis 1:1
    // comes at position 4.
    EXPECT_EQ(std::vector<std::string>(old_keys.begin(), old_keys.begin() + 6),
              (std::vector<std::string>{"__heading__:ot:0", "__heading__:ot:1", "Genesis 0:0",
                                        "Genesis 1:0", "Genesis 1:1", "Genesis 1:2"}));
    // Genesis 1 has 31 verses at positions 4 to 34, so position 35 is the heading of chapter 2.
    EXPECT_EQ(old_keys[4 + 31], "Genesis 2:0");
    EXPECT_EQ(old_keys.back(), "Malachi 4:6");
    auto new_keys = slot_key("kjv", "nt").value();
    EXPECT_EQ(new_keys[0], "__heading__:nt:0");
    EXPECT_EQ(new_keys[2], "Matthew 0:0");
    EXPECT_EQ(new_keys.back(), "Revelation of John 22:21");
    EXPECT_EQ(slot_key("Leningrad", "nt").value(),
              (std::vector<std::string>{"__heading__:nt:0", "__heading__:nt:1"}));
    EXPECT_EQ(slot_key("LXX", "ot").value(), slot_key("lxx", "ot").value());

    struct Case {
        std::string_view versification, testament, message;
    };
    // Case is ignored in the versification, whose message shows it in lower case, but not in the
    // testament: "OT" is refused and quoted as given.
    Case const cases[] = {
        {"NRSV", "ot", "unsupported versification: nrsv"},
        {"KJV", "OT", "unknown testament: OT"},
        {"KJV", "apocrypha", "unknown testament: apocrypha"},
    };
    for (auto const& c : cases) {
        auto keys = slot_key(c.versification, c.testament);
        ASSERT_FALSE(keys);
        EXPECT_EQ(keys.error().render(), c.message);
    }
}

}  // namespace
}  // namespace tamsel::sword
