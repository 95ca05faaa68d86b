/*
 * Checks how a verse of one Bible module becomes references in another, through map_passage, and
 * how the numbering step alone behaves, through map_between_schemes. Target rows live in memory in
 * a TargetModule, whose reader is handed to map_passage as the callback that looks up stored
 * verses. That callback also records each verse it is asked for, so a test can check which lookups
 * took place and in what order. The map helper turns a result into plain text and an optional
 * message, so one comparison covers both.
 */
#include "engine/versification/passage_mapping.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/versification/verse_text.h"

namespace tamsel {
namespace {

using testing::verse;
using testing::verse_texts;

// The stored rows of a target module, by book and chapter, and the verses asked for.
struct TargetModule {
    // Rows keep the order in which they were added, and the reader returns them in that order.
    std::map<std::pair<std::string, std::uint32_t>, std::vector<CoveringRow>> chapters;
    // Grows on every read and is not cleared between calls, so a test that compares it needs rows
    // of its own.
    std::vector<std::string> asked;

    // A row is written as first verse, last verse and part: {19, 24, ""} covers verses 19 to 24,
    // {1, 1, "b"} only part b of verse 1.
    void add(std::string book, std::uint32_t chapter, CoveringRow row) {
        chapters[{std::move(book), chapter}].push_back(std::move(row));
    }

    // Rows whose range covers the verse, of the verse's part when it has one, as the verse
    // reader returns them.
    ReadTargetRows reader() {
        // The callback holds a pointer to this object, so the TargetModule must outlive it.
        return [this](VerseRef const& wanted) -> Result<std::vector<CoveringRow>> {
            // Recorded before the lookup, so verses without a row are listed too.
            asked.push_back(testing::verse_text(wanted));
            std::vector<CoveringRow> rows;
            auto found = chapters.find({wanted.book, wanted.chapter});
            // A chapter that is not stored is an empty answer, not an error.
            if (found == chapters.end())
                return rows;
            for (auto const& row : found->second) {
                // Both ends count: verse 20 falls in 19 to 24. A wanted part needs a row with
                // exactly that part, so an undivided row does not answer for part "a".
                if (row.verse <= wanted.verse && row.end_verse >= wanted.verse &&
                    (wanted.part.empty() || row.part == wanted.part))
                    rows.push_back(row);
            }
            return rows;
        };
    }
};

PassageModule module(std::string_view key, std::string_view versification) {
    return PassageModule{key, versification};
}

// An empty message means there was nothing to tell the reader of the passage; references may be
// empty while a message is set.
struct Mapped {
    std::vector<std::string> references;
    std::optional<std::string> message;
    bool operator==(Mapped const&) const = default;
};

// The rows are not const because reading them records the verse asked for.
Mapped map(PassageModule const& source, PassageModule const& target, VerseRef const& verse,
           TargetModule& rows) {
    auto mapped = map_passage(source, target, verse, rows.reader());
    // The streamed text is evaluated only when the check fails, so error() is not called on a
    // success.
    EXPECT_TRUE(mapped) << mapped.error().render();
    // EXPECT_TRUE does not leave the function, so this return keeps a failed result from being
    // dereferenced below.
    if (!mapped)
        return {};
    return {verse_texts(mapped->references), mapped->message};
}

TEST(MapPassage, ModuleMissingFromTheCatalogue) {
    TargetModule rows;
    auto const present = module("/modules/bibles/web.bible.sqlite", "eng");
    // First the source is missing, then the target; both must give the same error.
    for (auto [source, target] :
         {std::pair<std::optional<PassageModule>, std::optional<PassageModule>>{std::nullopt,
                                                                                present},
          {present, std::nullopt}}) {
        auto mapped = map_passage(source, target, verse("GEN", 1, 1), rows.reader());
        ASSERT_FALSE(mapped);
        EXPECT_EQ(mapped.error().render(), "This module is no longer installed");
    }
    // Both calls share these rows, so neither may read a verse before it fails.
    EXPECT_TRUE(rows.asked.empty());
}

TEST(MapPassage, SameModuleKeepsTheReference) {
    TargetModule rows;
    rows.add("GEN", 1, {1, 1, ""});
    // Even a numbering that cannot be read is not consulted for the module itself.
    auto const bible = module("/modules/bibles/a.bible.sqlite", "unknown");
    EXPECT_EQ(map(bible, bible, verse("GEN", 1, 1), rows), (Mapped{{"GEN 1:1"}, std::nullopt}));
    // Keeping the reference does not skip the lookup: verse 2 has no row, so the result is empty.
    EXPECT_EQ(map(bible, bible, verse("GEN", 1, 2), rows),
              (Mapped{{}, "This passage does not exist in this Bible."}));
}

TEST(MapPassage, MapsBetweenNumberings) {
    TargetModule rows;
    // Rows are in the target's numbering, so the English title PSA 51:0 needs both verse 1 and
    // verse 2 here.
    rows.add("PSA", 51, {1, 1, ""});
    rows.add("PSA", 51, {2, 2, ""});
    rows.add("MAL", 3, {19, 24, ""});
    rows.add("GEN", 32, {1, 1, ""});
    auto const english = module("/modules/bibles/kjv.bible.sqlite", "eng");
    auto const hebrew = module("/modules/bibles/wlc.bible.sqlite", "org");
    struct Case {
        VerseRef verse;
        Mapped expected;
    };
    // English MAL 4:1 is MAL 3:19, so 4:2 becomes 3:20, inside the row 19 to 24. PSA 51:1 becomes
    // PSA 51:3, which has no row.
    Case const cases[] = {
        {verse("PSA", 51, 0), {{"PSA 51:1", "PSA 51:2"}, std::nullopt}},
        {verse("GEN", 31, 55), {{"GEN 32:1"}, std::nullopt}},
        // Inside a stored range row.
        {verse("MAL", 4, 2), {{"MAL 3:20"}, std::nullopt}},
        // Exists in both numberings, but the target module lacks the verse.
        {verse("PSA", 51, 1), {{}, "This passage does not exist in this Bible."}},
        // Exists in neither numbering.
        {verse("MAL", 4, 7), {{}, "This passage does not exist in this Bible."}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::verse_text(c.verse));
        EXPECT_EQ(map(english, hebrew, c.verse, rows), c.expected);
    }
}

TEST(MapPassage, DropsCandidatesTheTargetLacks) {
    TargetModule rows;
    rows.add("PSA", 51, {2, 2, ""});
    auto const english = module("a", "eng");
    auto const hebrew = module("b", "org");
    // Verse 1 has no row and is dropped without a message, because verse 2 remains.
    EXPECT_EQ(map(english, hebrew, verse("PSA", 51, 0), rows),
              (Mapped{{"PSA 51:2"}, std::nullopt}));
    // Both candidates are read, in mapping order; a miss on the first does not end the search.
    EXPECT_EQ(rows.asked, (std::vector<std::string>{"PSA 51:1", "PSA 51:2"}));
}

TEST(MapPassage, UnknownNumberingKeepsThePrintedReference) {
    TargetModule rows;
    rows.add("GEN", 31, {55, 55, ""});
    std::string const unknown =
        "Numbering correspondence is not known for these Bibles; showing the same printed "
        "reference.";
    struct Case {
        std::string_view from, to;
        VerseRef verse;
        Mapped expected;
    };
    // One unreadable numbering on either side is enough for the notice. Two equal texts do not
    // help when the text itself cannot be read, as with "vrs:GEN 1". The keys differ, so the rule
    // for a module mapped to itself does not apply.
    Case const cases[] = {
        {"source:KJV", "org", verse("GEN", 31, 55), {{"GEN 31:55"}, unknown}},
        {"eng", "source:KJV", verse("GEN", 31, 55), {{"GEN 31:55"}, unknown}},
        {"vrs:GEN 1", "vrs:GEN 1", verse("GEN", 31, 55), {{"GEN 31:55"}, unknown}},
        {"vrs:GEN 1", "eng", verse("GEN", 31, 55), {{"GEN 31:55"}, unknown}},
        // The missing passage replaces the earlier message.
        {"source:KJV",
         "org",
         verse("GEN", 31, 56),
         {{}, "This passage does not exist in this Bible."}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + std::string(c.to));
        EXPECT_EQ(map(module("a", c.from), module("b", c.to), c.verse, rows), c.expected);
    }
}

TEST(MapPassage, SameNumberingTextNeedsNoMapping) {
    TargetModule rows;
    rows.add("GEN", 31, {55, 55, ""});
    // GEN 31:55 does not exist in this numbering; the same text on both sides keeps it.
    std::string_view const text = "vrs:GEN 31:54\nEXO 1:1 = EXO 1:2";
    EXPECT_EQ(map(module("a", text), module("b", text), verse("GEN", 31, 55), rows),
              (Mapped{{"GEN 31:55"}, std::nullopt}));
    // The same holds for a built-in numbering: towards "org" this verse would move to GEN 32:1.
    EXPECT_EQ(map(module("a", "eng"), module("b", "eng"), verse("GEN", 31, 55), rows),
              (Mapped{{"GEN 31:55"}, std::nullopt}));
}

TEST(MapPassage, PartsMustMatchStoredRows) {
    TargetModule rows;
    rows.add("ESG", 1, {1, 1, "b"});
    rows.add("ESG", 2, {1, 3, ""});
    auto const bible = module("a", "eng");
    auto const other = module("b", "eng");
    EXPECT_EQ(map(bible, other, verse("ESG", 1, 1, "a"), rows),
              (Mapped{{}, "This passage does not exist in this Bible."}));
    EXPECT_EQ(map(bible, other, verse("ESG", 1, 1, "b"), rows),
              (Mapped{{"ESG 1:1b"}, std::nullopt}));
    // The row for part b is enough to show that the verse exists, but the reference stays as
    // asked, without the part.
    EXPECT_EQ(map(bible, other, verse("ESG", 1, 1), rows), (Mapped{{"ESG 1:1"}, std::nullopt}));
    EXPECT_EQ(map(bible, other, verse("ESG", 2, 2), rows), (Mapped{{"ESG 2:2"}, std::nullopt}));
}

TEST(MapPassage, ReadFailureFailsTheWholeCall) {
    // Every read fails, so the error must come back unchanged instead of turning into the message
    // for a missing passage.
    ReadTargetRows failing = [](VerseRef const&) -> Result<std::vector<CoveringRow>> {
        return failure(Error("Unsafe stored verse", {"unknown element `script`"}));
    };
    auto mapped = map_passage(module("a", "eng"), module("b", "org"), verse("PSA", 51, 0), failing);
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error().render(), "Unsafe stored verse: unknown element `script`");
}

// The one mapping between scheme texts that study, notes, documents and passage mapping share.
TEST(MapBetweenSchemes, MapsOrKeepsThePrintedVerseAndSaysWhetherBothWereKnown) {
    struct Case {
        std::string_view from, to;
        VerseRef verse;
        std::vector<std::string> verses;
        bool known;
    };
    // An empty list with known set to true means that the verse has no counterpart, as for MAL
    // 4:7. With known set to false the printed verse is kept.
    Case const cases[] = {
        {"eng", "org", verse("PSA", 51, 0), {"PSA 51:1", "PSA 51:2"}, true},
        {"org", "eng", verse("PSA", 51, 3), {"PSA 51:1"}, true},
        {"eng", "org", verse("MAL", 4, 7), {}, true},
        {"eng", "eng", verse("GEN", 31, 55), {"GEN 31:55"}, true},
        // The same text is kept without mapping, even where it lacks the verse.
        {"vrs:GEN 31:54", "vrs:GEN 31:54", verse("GEN", 31, 55), {"GEN 31:55"}, true},
        {"unknown", "unknown", verse("GEN", 1, 1), {"GEN 1:1"}, false},
        {"unknown", "eng", verse("GEN", 31, 55), {"GEN 31:55"}, false},
        {"eng", "vrs:GEN 1", verse("GEN", 31, 55), {"GEN 31:55"}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + std::string(c.to));
        auto const mapped = map_between_schemes(c.from, c.to, c.verse);
        EXPECT_EQ(verse_texts(mapped.verses), c.verses);
        EXPECT_EQ(mapped.schemes_known, c.known);
    }
    // Null on both sides counts as not known, although the two are equal.
    auto const none = map_between_schemes(nullptr, nullptr, verse("GEN", 1, 1));
    EXPECT_EQ(verse_texts(none.verses), std::vector<std::string>{"GEN 1:1"});
    EXPECT_FALSE(none.schemes_known);
}

}  // namespace
}  // namespace tamsel
