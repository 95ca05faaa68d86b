/*
 * Holds replies that are written directly as text to the JSON form of the same data. Mapped notes
 * are compared with an array built through the ordered JSON writer, items with their own bodies,
 * and paths with literals. Invalid UTF-8 separates the first group from the last: a note with bad
 * bytes still gets a reply, while a bad path is refused.
 */
#include "app/commands/notes_replies.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace tamsel::commands {
namespace {

// The mapped notes are written straight into text; they must stay the records' JSON form
// byte for byte, escapes and all.
TEST(MappedNotesReply, IsTheJsonOfTheMappedRecords) {
    std::vector<notes::MappedNote> const mapped = {
        {"5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00", "highlight", "label-id", "#ffe08a",
         VerseRef("PSA", 51, 1)},
        {"id \"quoted\" \\", "study", "\xC3\xA9\t", "", VerseRef("ESG", 1, 1, "a\n")},
        {"bad \xC3 byte", "bookmark", "\xFF", "#000000", VerseRef("GEN", 0, 0)},  // not UTF-8
    };
    // The empty list runs first, so a reply with no records is held to the writer's form too.
    for (auto const& chosen : {std::vector<notes::MappedNote>{}, mapped}) {
        json::Ordered expected = json::Ordered::array();
        for (auto const& note : chosen)
            expected.push_back({{"id", note.id},
                                {"kind", note.kind},
                                {"label", note.label},
                                {"color", note.color},
                                {"passage", note.passage.to_ordered()}});
        EXPECT_EQ(mapped_notes_reply(chosen), json::to_compact(expected));
    }
}

TEST(ItemsReply, IsTheArrayOfTheItemBodies) {
    auto first = notes::Item::new_item("study");
    first.passage = VerseRef("PSA", 23, 1);
    first.html = "<p>\"The Lord\"</p>";
    auto second = notes::Item::new_item("topic");
    second.document = json::Value{{"type", "doc"}};
    EXPECT_EQ(items_reply({}), "[]");
    EXPECT_EQ(items_reply({first, second}), "[" + first.to_body() + "," + second.to_body() + "]");
    EXPECT_EQ(item_reply(first), first.to_body());
}

TEST(PathReplies, AreJsonTextsOfUtf8Paths) {
    EXPECT_EQ(MUST(path_reply("/notes/\xC3\xA9 \"a\".sqlite")), R"("/notes/é \"a\".sqlite")");
    EXPECT_EQ(MUST(paths_reply({})), "[]");
    EXPECT_EQ(MUST(paths_reply({"/a", "/b"})), R"(["/a","/b"])");
    // One bad path refuses the whole list, even after the valid "/a"; no partial array comes back.
    for (auto const& refused : {path_reply("/bad\xFF"), paths_reply({"/a", "/bad\xFF"})}) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().render(), "path contains invalid UTF-8 characters");
    }
}

}  // namespace
}  // namespace tamsel::commands
