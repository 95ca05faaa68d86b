/*
 * Checks how a verse reference is written to JSON, ordered, and read back. Writing is tested in
 * its three forms, which differ in member order or in appending to an existing string. Reading
 * accepts an object or a four-element array, from a borrowed value or one that is given away, and
 * the refusals are compared word for word.
 */
#include "engine/reference/verse_ref.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(VerseRef, WritesTypedAndUntypedForms) {
    VerseRef reference("GEN", 1, 1);
    // Starting with a bracket shows that to_json() appends to the string and does not replace it.
    std::string out = "[";
    reference.to_json(out);
    EXPECT_EQ(out, R"([{"book":"GEN","chapter":1,"verse":1,"part":""})");
    // to_value() gives the members sorted by key, so `part` comes before `verse`; to_json() and
    // to_ordered() keep book, chapter, verse, part.
    EXPECT_EQ(json::to_compact(reference.to_value()),
              R"({"book":"GEN","chapter":1,"part":"","verse":1})");
    VerseRef divided("PSA", 4294967295u, 0, "b\"");
    EXPECT_EQ(json::to_compact(divided.to_ordered()),
              R"({"book":"PSA","chapter":4294967295,"verse":0,"part":"b\""})");
}

// Book codes compare as text and not by their place in the canon, so 1SA comes before EXO and GEN.
// Chapters compare as numbers: 2 comes before 10. An empty part sorts before `a`.
TEST(VerseRef, OrdersFieldByFieldWithBooksByBytes) {
    std::vector<VerseRef> references = {
        {"GEN", 1, 2}, {"1SA", 9, 9}, {"GEN", 1, 1, "b"}, {"GEN", 1, 1, "a"},
        {"GEN", 1, 1}, {"EXO", 1, 1}, {"GEN", 2, 0},      {"GEN", 10, 0},
    };
    std::sort(references.begin(), references.end());
    std::vector<VerseRef> const expected = {
        {"1SA", 9, 9},      {"EXO", 1, 1}, {"GEN", 1, 1}, {"GEN", 1, 1, "a"},
        {"GEN", 1, 1, "b"}, {"GEN", 1, 2}, {"GEN", 2, 0}, {"GEN", 10, 0},
    };
    EXPECT_EQ(references, expected);
    EXPECT_NE(VerseRef("GEN", 1, 1), VerseRef("GEN", 1, 1, "a"));
    // Bytes, not characters of a locale: a non-ASCII byte sorts after every ASCII one.
    EXPECT_LT(VerseRef("GEN", 1, 1, "z"), VerseRef("GEN", 1, 1, "\u00E9"));
}

TEST(VerseRef, ReadsObjectsAndArrays) {
    // Member order is free, and an unknown member such as `label` is skipped even when it holds
    // nested data. An array has no names, so its elements must come as book, chapter, verse, part.
    std::string_view const texts[] = {
        R"({"book":"JHN","chapter":3,"verse":16,"part":"a"})",
        R"({"part":"a","verse":16,"label":{"x":[1,null]},"chapter":3,"book":"JHN"})",
        R"(["JHN",3,16,"a"])",
    };
    for (auto text : texts) {
        SCOPED_TRACE(text);
        auto value = json::parse(text).value();
        // The borrowing read has to come first, because from_value() below is handed the value by
        // move and it should not be relied on after that.
        auto borrowed = VerseRef::from_json(value);
        ASSERT_TRUE(borrowed) << borrowed.error().render();
        EXPECT_EQ(*borrowed, VerseRef("JHN", 3, 16, "a"));
        auto taken = VerseRef::from_value(std::move(value));
        ASSERT_TRUE(taken);
        EXPECT_EQ(*taken, *borrowed);
    }
}

TEST(VerseRef, RefusesWithTheReaderMessage) {
    struct Case {
        std::string_view text, message;
    };
    // The first fault found decides the message. With several members absent, `book` is named
    // before `chapter`. In `["GEN","1"]` the wrongly typed chapter is reported although the array
    // is too short as well. An array that is too long gets a different wording from one that is
    // too short.
    Case const cases[] = {
        {R"({"book":"GEN","chapter":1,"verse":1})", "missing field `part`"},
        {R"({"part":""})", "missing field `book`"},
        {R"({"book":"GEN","part":""})", "missing field `chapter`"},
        {R"({"book":"GEN","chapter":1,"verse":-1,"part":""})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"book":"GEN","chapter":1,"verse":1.5,"part":""})",
         "invalid type: floating point `1.5`, expected u32"},
        {R"({"book":"GEN","chapter":1,"verse":"1","part":""})",
         "invalid type: string \"1\", expected u32"},
        {R"({"book":"GEN","chapter":4294967296,"verse":1,"part":""})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"book":7,"chapter":1,"verse":1,"part":""})",
         "invalid type: integer `7`, expected a string"},
        {R"({"book":"GEN","chapter":1,"verse":1,"part":null})",
         "invalid type: unit value, expected a string"},
        // Members are read in key order, so the bad chapter is found before the bad verse.
        {R"({"verse":"x","chapter":"y","book":"GEN","part":""})",
         "invalid type: string \"y\", expected u32"},
        {R"(["GEN",1,1])", "invalid length 3, expected struct VerseRef with 4 elements"},
        {R"([])", "invalid length 0, expected struct VerseRef with 4 elements"},
        {R"(["GEN","1"])", "invalid type: string \"1\", expected u32"},
        {R"(["GEN",1,1,"",5])", "invalid length 5, expected fewer elements in array"},
        {"null", "invalid type: unit value, expected struct VerseRef"},
        {R"("GEN 1:1")", "invalid type: string \"GEN 1:1\", expected struct VerseRef"},
        {"3", "invalid type: integer `3`, expected struct VerseRef"},
        {"true", "invalid type: boolean `true`, expected struct VerseRef"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = json::parse(c.text).value();
        auto read = VerseRef::from_json(value);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().render(), c.message);
    }
}

}  // namespace
}  // namespace tamsel
