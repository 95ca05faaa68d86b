/*
 * Checks the settings record as JSON: which texts are accepted, what they turn into, and how the
 * record is written back. Reading is strict about known settings but keeps unknown top-level keys
 * in `extras`, so that they survive a round trip. Writing has two forms: text puts unknown keys
 * first and then the settings in a fixed order, while `to_value` sorts all members together. Range
 * checks are no part of this; reading only looks at form and type.
 */
#include "engine/preferences/settings.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/preferences/json_equality.h"

namespace tamsel {
namespace {

using json::Value;

// The error is only read when parsing failed, and defaults are returned then so that the other
// cases still run.
Settings read(std::string_view text) {
    auto settings = Settings::from_json(text);
    EXPECT_TRUE(settings) << text << ": " << settings.error().render();
    return settings.value_or(Settings{});
}

// Nests `levels` arrays inside the settings object's layout, so the text is levels + 1 deep.
std::string nested_layout(int levels) {
    return R"({"layout":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(SettingsRecord, DefaultsGoToTheFrontEndInWrittenOrder) {
    // Same order and number forms as in the saved file, without white space: floats keep `.0`, and
    // `column` is an integer.
    EXPECT_EQ(
        Settings{}.to_compact_text().value(),
        R"({"appearance":{"accent":"","font":"Noto Sans","size":1.0,"spacing":1.9,"column":80,)"
        R"("density":"normal","numbers":"superscript","headings":true,"strong":"hover",)"
        R"("scrollbars":"hover","animations":true},"theme":"system","scale":1.0,)"
        R"("scale_manual":null,"width":1280.0,"height":850.0,"maximized":false,"layout":null,)"
        R"("hidden":[],"book_order":"english","reader":null,"hidden_books":[],)"
        R"("extra_folders":[],"named":[],"shortcuts":{},"preset":"Classic","windows":{},)"
        R"("downloads_folder":null})");
}

TEST(SettingsRecord, ReadsEveryAcceptedForm) {
    struct Case {
        std::string_view text;
        std::function<void(Settings const&)> check;
    };
    Case const cases[] = {
        {" \r\n\t{ }\n", [](Settings const& s) { EXPECT_EQ(s, Settings{}); }},
        {R"({"appearance":{}})", [](Settings const& s) { EXPECT_EQ(s, Settings{}); }},
        {R"({"appearance":{"size":2}})",
         [](Settings const& s) {
             Settings expected;
             expected.appearance.size = 2.0;
             EXPECT_EQ(s, expected);
         }},
        {R"({"appearance":["#102030"]})",
         [](Settings const& s) {
             Settings expected;
             expected.appearance.accent = "#102030";
             EXPECT_EQ(s, expected);
         }},
        {R"({"appearance":["",  "Serif", 1, 2, 30, "roomy", "inline", false, "shown", "always",
             false]})",
         [](Settings const& s) {
             Appearance const expected{"",       "Serif", 1.0,     2.0,      30,   "roomy",
                                       "inline", false,   "shown", "always", false};
             EXPECT_EQ(s.appearance, expected);
         }},
        {R"({"appearance":{"column":4294967295}})",
         [](Settings const& s) { EXPECT_EQ(s.appearance.column, 4294967295u); }},
        {R"({"Theme":"dark"})",
         [](Settings const& s) {
             EXPECT_EQ(s.theme, "system");
             ASSERT_EQ(s.extras.size(), 1u);
             EXPECT_EQ(s.extras.at("Theme"), "dark");
         }},
        {R"({"th\u0065me":"dark"})", [](Settings const& s) { EXPECT_EQ(s.theme, "dark"); }},
        {R"({"later":1,"later":{"b":2,"b":3}})",
         [](Settings const& s) { EXPECT_EQ(s.extras.at("later"), Value::parse(R"({"b":3})")); }},
        // Repeats deep inside a free value are no repeated settings.
        {R"({"layout":{"appearance":{"a":1,"a":2}},"appearance":{"size":2}})",
         [](Settings const& s) {
             EXPECT_EQ(s.layout, Value::parse(R"({"appearance":{"a":2}})"));
             EXPECT_EQ(s.appearance.size, 2.0);
         }},
        {R"({"scale_manual":null,"downloads_folder":null,"named":null,"windows":null})",
         [](Settings const& s) {
             EXPECT_FALSE(s.scale_manual);
             EXPECT_FALSE(s.downloads_folder);
             EXPECT_TRUE(s.named.is_null());
             EXPECT_TRUE(s.windows.is_null());
         }},
        {R"({"scale_manual":false,"downloads_folder":""})",
         [](Settings const& s) {
             EXPECT_EQ(s.scale_manual, false);
             EXPECT_EQ(s.downloads_folder, std::filesystem::path());
         }},
        {R"({"width":1280,"height":1e3})",
         [](Settings const& s) {
             EXPECT_EQ(s.width, 1280.0);
             EXPECT_EQ(s.height, 1000.0);
         }},
        {R"({"hidden":["notes","pane"],"extra_folders":["/a","b"]})",
         [](Settings const& s) {
             EXPECT_EQ(s.hidden, (std::vector<std::string>{"notes", "pane"}));
             EXPECT_EQ(s.extra_folders, (std::vector<std::filesystem::path>{"/a", "b"}));
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        c.check(read(c.text));
    }
}

TEST(SettingsRecord, RefusesWhatIsNoSettingsObject) {
    // Unlike unknown keys, a repeated known key is refused, even with equal values or when one is
    // spelled with an escape. Inside `appearance` an unknown key is refused as well, and so is an
    // array of 12 entries for its 11 fields. `column` must be an integer of 32 bits without sign:
    // 80.0, -1 and 4294967296, one past the largest, all fail. `hidden` does not take null, though
    // `named` does. Comments, a byte order mark and text after the object are errors too.
    std::string_view const texts[] = {
        "",
        "[]",
        "null",
        "5",
        "{} x",
        "{},",
        "\xEF\xBB\xBF{}",
        "// note\n{}",
        "{\"extra\":\"\xFF\"}",
        R"({"theme":"a","theme":"a"})",
        R"({"theme":"a","th\u0065me":"b"})",
        R"({"appearance":{"font":"A","font":"B"}})",
        R"({"appearance":{"colour":1}})",
        R"({"appearance":null})",
        R"({"appearance":"big"})",
        R"({"appearance":["","Noto Sans",1,1.9,80,"normal","superscript",true,"hover","hover",true,1]})",
        R"({"appearance":[5]})",
        R"({"appearance":{"column":80.0}})",
        R"({"appearance":{"column":-1}})",
        R"({"appearance":{"column":4294967296}})",
        R"({"appearance":{"headings":null}})",
        R"({"theme":null})",
        R"({"width":"1280"})",
        R"({"maximized":0})",
        R"({"scale_manual":"yes"})",
        R"({"hidden":null})",
        R"({"hidden":[1]})",
        R"({"extra_folders":"/a"})",
        R"({"downloads_folder":5})",
    };
    for (auto text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Settings::from_json(text));
    }
}

TEST(SettingsRecord, LimitsNestingTo127Levels) {
    // The settings object is a level of its own: 126 arrays make 127 levels and pass, 127 arrays
    // make 128 and fail.
    EXPECT_TRUE(Settings::from_json(nested_layout(126)));
    EXPECT_FALSE(Settings::from_json(nested_layout(127)));
}

TEST(SettingsRecord, ReadsParsedValuesByTheSameRules) {
    // The order of members makes no difference to the record, and the unknown `x` is kept just as
    // when reading text.
    EXPECT_EQ(Settings::from_value(Value::parse(R"({"scale":1.5,"x":1})")).value(),
              read(R"({"x":1,"scale":1.5})"));
    // A wrong root, a wrong type and an unknown appearance key are refused here as in text.
    for (auto text : {"[]", R"({"scale":"1.5"})", R"({"appearance":{"colour":1}})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Settings::from_value(Value::parse(text)));
    }
}

TEST(SettingsRecord, WritesUnknownKeysFirstAndEveryObjectInKeyOrder) {
    // Input is out of order at several depths, with an integer, a float with a zero fraction and
    // an escaped letter, to show what writing changes and what it keeps.
    auto settings = read(R"({"zeta":{"b":1,"a":[1.5,2.0,-3]},"theme":"dark","alpha":true,
                             "layout":{"z":1,"a":{"y":null,"b":"\u00e9/\n"}}})");
    auto text = settings.to_compact_text().value();
    EXPECT_TRUE(text.starts_with(R"({"alpha":true,"zeta":{"a":[1.5,2.0,-3],"b":1},"appearance":{)"))
        << text;
    // Letters outside ASCII are written as themselves and the slash is not escaped, while the line
    // break goes back to `\n`.
    EXPECT_NE(text.find(R"("layout":{"a":{"b":"é/\n","y":null},"z":1})"), std::string::npos)
        << text;
    // Read back, integers stay integers and floats stay floats.
    EXPECT_EQ(read(settings.to_pretty_text().value()), settings);
}

TEST(SettingsRecord, ValueOrdersAllMembersByKey) {
    // In text both unknown keys would come before `appearance`; here `alpha` comes first and
    // `zeta` last, with the settings sorted in between.
    auto value = read(R"({"zeta":1,"alpha":2})").to_value().value();
    std::vector<std::string> keys;
    for (auto const& [key, member] : value.items())
        keys.push_back(key);
    EXPECT_EQ(keys.front(), "alpha");
    EXPECT_EQ(keys[1], "appearance");
    EXPECT_EQ(keys.back(), "zeta");
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Nested objects are sorted too: `animations`, written last in text, follows `accent`
    // directly.
    EXPECT_EQ(value["appearance"].begin().key(), "accent");
    EXPECT_EQ(std::next(value["appearance"].begin()).key(), "animations");
}

TEST(SettingsRecord, IntegerAndFloatValuesDiffer) {
    // A float read as an integer would be written back differently, so 1 and 1.0 must not count as
    // equal, at any depth. The order of keys does not matter.
    EXPECT_NE(read(R"({"x":1})"), read(R"({"x":1.0})"));
    EXPECT_NE(read(R"({"layout":{"a":[1]}})"), read(R"({"layout":{"a":[1.0]}})"));
    EXPECT_EQ(read(R"({"layout":{"a":1,"b":2}})"), read(R"({"layout":{"b":2,"a":1}})"));
    // How an integer is stored is not a difference, only its value: 7 equals 7u. -1 turned into an
    // unsigned 64-bit number would be 18446744073709551615, so the comparison has to respect the
    // sign. A boolean never equals a number.
    EXPECT_TRUE(json_values_equal(Value(7), Value(7u)));
    EXPECT_FALSE(json_values_equal(Value(-1), Value(18446744073709551615u)));
    EXPECT_FALSE(json_values_equal(Value(1), Value(true)));
}

TEST(SettingsRecord, RefusesToWritePathsThatAreNotUtf8) {
    Settings with_bad_folder;
    // One bad path among good ones is enough to fail the whole record.
    with_bad_folder.extra_folders = {"/ok", "/bad\xFF"};
    Settings with_bad_downloads;
    // 0xC3 opens a two-byte sequence, and nothing follows it, so the path ends in the middle of a
    // character.
    with_bad_downloads.downloads_folder = "/bad\xC3";
    for (auto const* settings : {&with_bad_folder, &with_bad_downloads}) {
        EXPECT_EQ(settings->to_pretty_text().error().render(),
                  "path contains invalid UTF-8 characters");
        EXPECT_EQ(settings->to_compact_text().error().render(),
                  "path contains invalid UTF-8 characters");
        EXPECT_FALSE(settings->to_value());
    }
}

TEST(SettingsRecord, SerializesTheDownloadsFolderMember) {
    // Starts with an old value and a second member, to show that only `downloads_folder` is
    // touched.
    auto object = Value::parse(R"({"downloads_folder":"/old","theme":"dark"})");
    ASSERT_TRUE(serialize_downloads_folder_value(object, std::filesystem::path("/new é")));
    EXPECT_EQ(object["downloads_folder"], "/new é");
    // No folder is written as null; the member stays in the object.
    ASSERT_TRUE(serialize_downloads_folder_value(object, std::nullopt));
    EXPECT_TRUE(object["downloads_folder"].is_null());
    auto refused = serialize_downloads_folder_value(object, std::filesystem::path("/\xFF"));
    EXPECT_EQ(refused.error().render(), "path contains invalid UTF-8 characters");
    // On failure the member is removed altogether, neither null nor the earlier value, so a caller
    // has to check the result before using the object.
    EXPECT_FALSE(object.contains("downloads_folder"));
    EXPECT_EQ(object["theme"], "dark");
}

TEST(SettingsRecord, KnowsTheSixteenPaneKinds) {
    // Names must match exactly, with no trimming and no change of case. `normalize` drops names
    // such as `pane` and `Notes` from `hidden`, so a new kind has to be known here before it can
    // be hidden.
    for (auto kind : {"bible", "notes", "words", "topics", "search", "library", "parallel",
                      "document", "navigator", "resources", "inspector", "assistant", "commentary",
                      "dictionary", "references", "comparison"})
        EXPECT_TRUE(is_pane_kind(kind)) << kind;
    for (auto text : {"Bible", "Comparison", " bible", "bible ", "", "pane"})
        EXPECT_FALSE(is_pane_kind(text)) << text;
}

}  // namespace
}  // namespace tamsel
