/*
 * Pins down how Options turns into JSON and back, and how its paths compare. The first test fixes
 * the exact text written and sends a changed value through both directions; the next two feed
 * from_json by hand, once with input it accepts and once with input it refuses. The last checks
 * path comparison, which equality of Options also uses, so the equality checks in the earlier
 * tests follow the same rules.
 */
#include "engine/document_reader/options.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// Compared byte for byte, so a reordered key or an added space breaks the first test.
constexpr char const* default_text =
    R"({"folders":[],"files":[],"never_share":[],"kinds":["pdf","epub","docx","txt","md","html",)"
    R"("htm","mhtml","mht","png","jpg","jpeg","tif","tiff","bmp"],"recognition":true,)"
    R"("languages":"eng","priority":"low","paused":false})";

TEST(LibraryOptions, WritesEveryFieldInOrder) {
    auto text = Options::defaults().to_json();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, default_text);

    Options options;
    options.folders = {"/books/é"};
    options.languages = "eng+heb";
    auto again = Options::from_json(options.to_json().value());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, options);

    // The byte 0xff cannot occur in UTF-8, so writing must fail instead of producing JSON.
    options.files = {std::string("/bad\xff")};
    auto bad = options.to_json();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().render(), "path contains invalid UTF-8 characters");
}

TEST(LibraryOptions, ReadsObjectsAndArraysByTheSameRules) {
    Options paused;
    paused.paused = true;
    // In an array the values go by position: the first list is folders, the second files, and
    // fields past the end keep their defaults.
    Options array_form;
    array_form.folders = {"/a"};
    array_form.files = {"/f.pdf"};
    struct Case {
        char const* text;
        Options expected;
    };
    Case const cases[] = {
        {"{}", Options::defaults()},
        {R"({"paused":true})", paused},
        {R"({"paused":true,"colour":"blue"})", paused},
        {R"([["/a"],["/f.pdf"]])", array_form},
        {"[]", Options::defaults()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = Options::from_json(c.text);
        ASSERT_TRUE(read) << read.error().render();
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(LibraryOptions, RefusesRepeatedKeysAndWrongTypes) {
    struct Case {
        char const* text;
        char const* message_start;
    };
    Case const cases[] = {
        {R"({"kinds":["pdf"],"kinds":["txt"]})", "duplicate field `kinds`"},
        {R"({"paused":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"folders":"/a"})", "invalid type: string \"/a\", expected a sequence"},
        {"5", "invalid type: integer `5`, expected struct Options"},
        {"\"x\"", "invalid type: string \"x\", expected struct Options"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = Options::from_json(c.text);
        ASSERT_FALSE(read);
        // Just the start is compared, so the rendered error may go on after it.
        EXPECT_TRUE(read.error().render().starts_with(c.message_start)) << read.error().render();
    }
}

TEST(LibraryOptions, ComparesPathsByComponents) {
    Options a, b;
    a.folders = {"/books/a/"};
    b.folders = {"/books/a"};
    EXPECT_EQ(a, b);
    EXPECT_TRUE(same_path("/x//y/./z", "/x/y/z"));
    b.folders = {"/books/ab"};
    EXPECT_NE(a, b);
    b.folders = {"/books/a", "/books/a"};
    EXPECT_NE(a, b);  // lists are compared in length and order
    EXPECT_TRUE(path_is_inside("/a/b/c", "/a/b/"));
    EXPECT_TRUE(path_is_inside("/a/b", "/a/b"));
    // The text /a/bc begins with /a/b, but its second component is bc, not b.
    EXPECT_FALSE(path_is_inside("/a/bc", "/a/b"));
}

}  // namespace
}  // namespace tamsel
