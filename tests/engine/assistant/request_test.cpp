/*
 * Feeds JSON text to Request::from_json and checks that it either yields one exact operation or
 * fails, then checks the text cut and the JSON that carries sources. The parser is held to a
 * strict contract: the whole input must be one object or array naming a known operation with
 * exactly its fields and types. The remaining tests pin how source text is limited and how
 * envelopes and sources serialize, as their output is compared byte for byte.
 */
#include "engine/assistant/request.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/assistant/source.h"

namespace tamsel::assistant {
namespace {

using R = Request;
using namespace std::literals;

// The object form takes its members in any order, while the array form gives the operation name
// and then the fields by position. For read_passage the positions are key, book, chapter and
// verse, so verse 16, chapter 3, book JHN and key k in an object must still fill k, JHN, 3, 16.
TEST(RequestFromJson, ReadsEveryOperationInBothForms) {
    struct Case {
        std::string text;
        Request::Variant expected;
    };
    Case const cases[] = {
        {R"({"op":"catalog"})", R::Catalog{}},
        {R"( {"text":"grace","op":"search_notes"} )", R::SearchNotes{"grace"}},
        {"\n\t{\"op\":\"search_library\",\"text\":\"\"}\r\n ", R::SearchLibrary{""}},
        {R"({"op":"read_page","path":"/a/b.pdf","page":3})", R::ReadPage{"/a/b.pdf", 3}},
        {R"({"page":0,"path":"x","op":"read_page"})", R::ReadPage{"x", 0}},
        {R"({"op":"read_page","path":"x","page":4294967295})", R::ReadPage{"x", 4294967295u}},
        {R"({"op":"read_note","id":"n-1"})", R::ReadNote{"n-1"}},
        {R"({"op":"search_module","key":"/m/kjv.bible","text":"love"})",
         R::SearchModule{"/m/kjv.bible", "love"}},
        {R"({"verse":16,"chapter":3,"book":"JHN","key":"k","op":"read_passage"})",
         R::ReadPassage{"k", "JHN", 3, 16}},
        {R"({"op":"answer","text":"Yes [1].","citations":["1","2"]})",
         R::Answer{"Yes [1].", {"1", "2"}}},
        {R"({"op":"answer","citations":[],"text":""})", R::Answer{"", {}}},
        {R"({"op":"search_notes","text":"\u00e9\ud83d\ude00\n"})",
         R::SearchNotes{"\xC3\xA9\xF0\x9F\x98\x80\n"}},
        {R"(["catalog"])", R::Catalog{}},
        {R"(["search_library","faith"])", R::SearchLibrary{"faith"}},
        {R"(["read_page","/d.pdf",7])", R::ReadPage{"/d.pdf", 7}},
        {R"(["read_passage","k","GEN",1,1])", R::ReadPassage{"k", "GEN", 1, 1}},
        {R"(["answer","t",["3"]])", R::Answer{"t", {"3"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto request = Request::from_json(c.text);
        ASSERT_TRUE(request) << request.error().render();
        // Comparing the whole variant checks the chosen operation as well as its fields;
        // search_notes and search_library both hold just a text.
        EXPECT_EQ(request->operation, c.expected);
    }
}

TEST(RequestFromJson, RefusesEverythingElse) {
    // Balanced brackets, 127 levels deep. With the 128 levels and the 100000 unclosed brackets at
    // the end of the list, this requires deep nesting to come back as an ordinary failure.
    std::string const deep = std::string(127, '[') + std::string(127, ']');
    // Values are not converted: "3", 3.0, 1e2 and -0 are refused as pages though they could be
    // read as whole numbers, and 4294967296 is one past the 32-bit range. A repeated member is
    // refused even when both values agree. The s suffix on the NUL cases keeps the bytes after the
    // NUL; without it the first would shrink to a valid catalog request.
    std::string const refused[] = {
        "",
        "   ",
        R"({"op":"catalog","text":"x"})",    // a member the op does not have
        R"({"op":"Catalog"})",               // op names are exact
        R"({"op":"delete_note","id":"1"})",  // not in the table
        R"({"text":"x"})",                   // no op
        R"({"op":"catalog","op":"catalog"})",
        R"({"op":1})",
        R"({"op":null})",
        R"({"op":["catalog"]})",
        R"({"op":"read_note"})",  // missing field
        R"({"op":"read_note","id":"a","id":"b"})",
        R"({"op":"read_page","path":"x","page":-1})",
        R"({"op":"read_page","path":"x","page":-0})",
        R"({"op":"read_page","path":"x","page":3.5})",
        R"({"op":"read_page","path":"x","page":3.0})",
        R"({"op":"read_page","path":"x","page":1e2})",
        R"({"op":"read_page","path":"x","page":4294967296})",
        R"({"op":"read_page","path":"x","page":99999999999999999999})",
        R"({"op":"read_page","path":"x","page":"3"})",
        R"({"op":"read_note","id":7})",
        R"({"op":"read_note","id":{"a":1}})",
        R"({"op":"answer","text":"t","citations":[1]})",
        R"({"op":"answer","text":"t","citations":[["1"]]})",
        R"({"op":"answer","text":"t","citations":"1"})",
        R"(Here it is: {"op":"catalog"})",
        R"({"op":"catalog"} Done.)",
        R"({"op":"catalog"}{"op":"catalog"})",
        R"({"op":"catalog",})",
        "\xEF\xBB\xBF{\"op\":\"catalog\"}",               // byte-order mark
        "{\"op\":\"catalog\"}\0 and prose after a NUL"s,  // the reader stops at a NUL
        "{\"op\":\"search_notes\",\"text\":\"\xFF\"}",    // invalid UTF-8
        R"({"op":"search_notes","text":"\ud800"})",       // lone surrogate
        "{\"op\":\"search_notes\",\"text\":\"a\0b\"}"s,   // control character
        R"(["search_library"])",                          // too few elements
        R"(["catalog","x"])",                             // too many
        R"(["read_page","/d.pdf","7"])",
        R"([])",
        R"([1])",
        R"("catalog")",
        R"(null)",
        deep,
        std::string(128, '[') + std::string(128, ']'),
        std::string(100000, '['),
    };
    for (auto const& text : refused) {
        // The trace is shortened because the longest input has 100000 characters.
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_FALSE(Request::from_json(text));
    }
}

TEST(SourceText, CutsAfterTwelveThousandCharacters) {
    EXPECT_EQ(cut_source_text(std::string(12001, 'a')), std::string(12000, 'a'));
    // The limit counts characters, not bytes: these 12000 letters take 24000 bytes and must come
    // back whole.
    std::string hebrew;
    for (int i = 0; i < 12000; ++i)
        hebrew += "\xD7\x90";  // aleph, two bytes
    EXPECT_EQ(cut_source_text(hebrew), hebrew);
    // Character 12001 takes four bytes, and all four must go, leaving no partial sequence behind.
    std::string longer = hebrew + "\xF0\x9F\x98\x80";  // one four-byte character more
    EXPECT_EQ(cut_source_text(longer), hebrew);
    EXPECT_EQ(cut_source_text(""), "");
}

// Empty arrays stay as members instead of being dropped, and catalog_envelope has no instructions
// member at all.
TEST(Envelopes, KeepBothMembersInNameOrder) {
    EXPECT_EQ(json::to_compact(read_envelope(json::Value::array(), json::Value::array())),
              R"({"instructions":[],"quoted_data":[]})");
    EXPECT_EQ(json::to_compact(catalog_envelope(json::Value::array())), R"({"quoted_data":[]})");
    // The target lists path before page, but the output sorts page first; the dot in the label
    // stays as UTF-8 and is not escaped.
    Source source{"1", "a.pdf · page 2",
                  json::Value{{"kind", "document"}, {"path", "/a.pdf"}, {"page", 2}}, "t"};
    EXPECT_EQ(json::to_compact(source.to_value()),
              R"({"id":"1","label":"a.pdf · page 2","target":{"kind":"document","page":2,)"
              R"("path":"/a.pdf"},"text":"t"})");
}

}  // namespace
}  // namespace tamsel::assistant
