/*
 * Checks how a typed scripture reference becomes a book code, chapter, verse and end verse, and
 * how a bad one is refused. Each text goes through ParsedReference::parse() and through
 * parse_reference(). On success both must yield the same JSON; on failure the first names the
 * precise cause while the second gives one general hint.
 */
#include "engine/reference/parsed_reference.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(ParsedReference, ParsesTypedReferences) {
    struct Case {
        std::string_view text, json;
    };
    // Verse 0 is accepted, and a range may end on the verse it starts with, as in 5-5. Leading
    // zeros are dropped, so 007:08 becomes chapter 7, verse 8. Chapter 4294967295 is the largest
    // value that 32 unsigned bits hold.
    Case const cases[] = {
        {"John 3:16", R"({"book":"JHN","chapter":3,"verse":16,"end_verse":null})"},
        {"jn 3 16", R"({"book":"JHN","chapter":3,"verse":16,"end_verse":null})"},
        {"  gen 1 : 2 - 3  ", R"({"book":"GEN","chapter":1,"verse":2,"end_verse":3})"},
        {"1 Sam. 3:4-10", R"({"book":"1SA","chapter":3,"verse":4,"end_verse":10})"},
        {"Song of Songs 2:1", R"({"book":"SNG","chapter":2,"verse":1,"end_verse":null})"},
        {"Song of Solomon 2", R"({"book":"SNG","chapter":2,"verse":null,"end_verse":null})"},
        {"Ps 151", R"({"book":"PSA","chapter":151,"verse":null,"end_verse":null})"},
        // The lazy book text is the shortest one that lets the rest match: "Psalm 151".
        {"Psalm 151 1:1", R"({"book":"PS2","chapter":1,"verse":1,"end_verse":null})"},
        {"Pss 17", R"({"book":"PSS","chapter":17,"verse":null,"end_verse":null})"},
        {"Joh. 3:16", R"({"book":"JHN","chapter":3,"verse":16,"end_verse":null})"},
        {"es 2", R"({"book":"EST","chapter":2,"verse":null,"end_verse":null})"},
        {"phil 1", R"({"book":"PHP","chapter":1,"verse":null,"end_verse":null})"},
        {"philem 1", R"({"book":"PHM","chapter":1,"verse":null,"end_verse":null})"},
        {"JOHN 3:16", R"({"book":"JHN","chapter":3,"verse":16,"end_verse":null})"},
        {"1john1:1", R"({"book":"1JN","chapter":1,"verse":1,"end_verse":null})"},
        {"Gen 1:0", R"({"book":"GEN","chapter":1,"verse":0,"end_verse":null})"},
        {"Gen 1:5-5", R"({"book":"GEN","chapter":1,"verse":5,"end_verse":5})"},
        {"Gen 007:08", R"({"book":"GEN","chapter":7,"verse":8,"end_verse":null})"},
        {"Gen 4294967295", R"({"book":"GEN","chapter":4294967295,"verse":null,"end_verse":null})"},
        // Any Unicode white space counts, around and inside the reference.
        {"\u3000John\u00A03:\t16\n", R"({"book":"JHN","chapter":3,"verse":16,"end_verse":null})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = ParsedReference::parse(c.text);
        ASSERT_TRUE(parsed) << parsed.error().render();
        EXPECT_EQ(json::to_compact(parsed->to_json()), c.json);
        auto reply = parse_reference(c.text);
        ASSERT_TRUE(reply);
        EXPECT_EQ(json::to_compact(*reply), c.json);
    }
}

TEST(ParsedReference, RefusesWithTheExactMessage) {
    struct Case {
        std::string_view text, message;
    };
    // In `John 3 16 17` the last two numbers are taken as chapter and verse, which leaves `John 3`
    // as the unknown book. A text that does not fit the pattern is echoed with its outer spaces,
    // but an unknown book is echoed without them and with its inner spaces kept. Chapter 0 is
    // refused although verse 0 is not. Digits are read from the left, so in the last case the
    // number overflows before the Arabic-Indic digit is reached.
    Case const cases[] = {
        {"Gen", "Invalid scripture reference: Gen"},
        {"Gen 1:5-", "Invalid scripture reference: Gen 1:5-"},
        {"Gen 1:a", "Invalid scripture reference: Gen 1:a"},
        {"", "Invalid scripture reference: "},
        {"7 Kings 1", "Invalid scripture reference: 7 Kings 1"},
        {"  3:16 ", "Invalid scripture reference:   3:16 "},
        {"Gen 1\u180E", "Invalid scripture reference: Gen 1\u180E"},  // no longer white space
        {"Foo 1:1", "Unknown book: Foo"},
        {"John 3 16 17", "Unknown book: John 3"},
        {"  1  jo.hx. 1", "Unknown book: 1  jo.hx."},
        {"Gen 0", "Invalid reference range"},
        {"Gen 0:1", "Invalid reference range"},
        {"Gen 1:5-3", "Invalid reference range"},
        {"Gen 4294967296", "number too large to fit in target type"},
        {"Gen 1:99999999999", "number too large to fit in target type"},
        {"Gen 1:2-99999999999", "number too large to fit in target type"},
        {"Gen \u0661", "invalid digit found in string"},  // an Arabic-Indic one
        {"Gen 99999999999\u0661", "number too large to fit in target type"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = ParsedReference::parse(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().render(), c.message);
        auto reply = parse_reference(c.text);
        ASSERT_FALSE(reply);
        // The hint stays the same whatever cause parse() gave, so callers of parse_reference()
        // cannot tell the causes apart by its text.
        EXPECT_EQ(reply.error().render(), "Use a book and chapter, for example John 3:16.");
    }
}

}  // namespace
}  // namespace tamsel
