/*
 * Tests the functions that write command replies directly as JSON text. The chapter reply is
 * compared with the JSON library's own output for the same records, the others with literal text,
 * so a change in member order, escaping or spacing fails.
 */
#include "app/commands/module_replies.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "tests/engine/library/verse_row.h"

namespace tamsel::commands {
namespace {

using testing::verse;

// The reply is written straight into text; it must stay the verse records' JSON form byte
// for byte, escapes and all.
TEST(ChapterReply, IsTheJsonOfTheVerseRecords) {
    std::vector<ChapterVerse> verses;
    for (std::uint32_t number = 1; number <= 5; ++number)
        verses.push_back(verse("GEN", 1, number, "In the <i>beginning</i>"));
    verses[0].paragraph = true;
    verses[0].notes = {{"a", "footnote", "Or <i>first</i>"}, {"b", "cross", "John 1:1"}};
    verses[0].headings = {"The Creation"};
    // Mixes characters with short escapes, control characters that JSON must escape by number, and
    // \x7f, which it may leave as it is.
    verses[1].markup = "quote \" backslash \\ tab \t line \n return \r \b \f \x01 \x1f \x7f";
    verses[2].reference.part = "\xC3\xA9\xE2\x80\x99";  // é and ’ stay as they are
    // Broken bytes are put in both the marker and the kind, so each has to treat them as the
    // library does.
    verses[3].notes.push_back({"\xFF", "bad \xC3 byte", "<i>x</i>"});  // not UTF-8
    verses[4].headings = {"one", "", "three"};
    verses[4].end_verse = 6;
    // The empty list is tried too, as separators and brackets are easy to get wrong there.
    for (auto const& chosen : {std::vector<ChapterVerse>{}, verses}) {
        json::Ordered expected = json::Ordered::array();
        for (auto const& row : chosen)
            expected.push_back(row.to_json());
        EXPECT_EQ(chapter_reply(chosen), json::to_compact(expected));
    }
}

TEST(MapReferenceReply, WritesReferencesThenMessage) {
    // The quote in the second part must come out escaped, and the absent message as null, not left
    // out.
    MappedPassage found{{VerseRef{"PSA", 51, 1}, VerseRef{"ESG", 1, 1, "a\""}}, std::nullopt};
    EXPECT_EQ(map_reference_reply(found),
              R"({"references":[{"book":"PSA","chapter":51,"verse":1,"part":""},)"
              R"({"book":"ESG","chapter":1,"verse":1,"part":"a\""}],"message":null})");
    MappedPassage missing{{}, "This passage does not exist in this Bible."};
    EXPECT_EQ(map_reference_reply(missing),
              R"({"references":[],"message":"This passage does not exist in this Bible."})");
}

TEST(ModuleCatalogReply, IsTheCatalogueRecordAndStrongEntryAString) {
    EXPECT_EQ(module_catalog_reply({}), R"({"built_in":[],"modules":[],"refused":[]})");
    EXPECT_EQ(strong_entry_reply("<i>logos</i>, \"word\""), R"("<i>logos</i>, \"word\"")");
}

}  // namespace
}  // namespace tamsel::commands
