/*
 * Feeds settings texts through Settings::from_json() and then validate(), and checks the message
 * of the refusal or its absence. The cases are grouped by the four messages they draw, and two
 * texts that fail in several places at once pin down which message wins. Validation has to leave
 * the object as it was, so a copy taken beforehand is compared with it afterwards. A second test
 * runs normalize() first, to show what that repair still leaves for validate() to refuse.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/preferences/settings.h"

namespace tamsel {
namespace {

// Marks a case that must pass; the loop below tests for an empty message before it looks at an
// error.
constexpr std::string_view passes = "";
constexpr std::string_view invalid = "Some settings are invalid. Nothing was changed.";
constexpr std::string_view shape = "Invalid reading or layout settings. Nothing was changed.";
constexpr std::string_view named_layout = "A named layout is invalid. Nothing was changed.";
constexpr std::string_view choices =
    "Some preferences are outside the supported choices. Nothing was changed.";

// Builds settings whose font name is exactly the given number of ASCII letters, so that the length
// limit can be met from both sides: 100 bytes pass and 101 are refused.
std::string font_of(std::size_t bytes) {
    return R"({"appearance":{"font":")" + std::string(bytes, 'f') + R"("}})";
}

TEST(SettingsValidate, AcceptsOrRefusesWithTheFirstFailingStepsMessage) {
    struct Case {
        std::string text;
        std::string_view message;
    };
    // Several limits are tested on both sides: a column of 30 or 160 passes while 29 and 161 are
    // refused, and a size of 3.0 passes while 3.01 does not. The refused accents differ in one
    // respect at a time: the length, the leading `#`, or a last digit that is not hexadecimal.
    Case const cases[] = {
        {"{}", passes},
        // Normal form; the order and repeats of `hidden` are the one thing allowed to differ.
        {R"({"hidden":["search","bible","search"]})", passes},
        {R"({"hidden":["search","bible","pane"]})", invalid},
        {R"({"theme":"Dark"})", invalid},
        {R"({"book_order":"Hebrew"})", invalid},
        {R"({"scale":5})", invalid},
        {R"({"width":639})", invalid},
        {R"({"named":null})", invalid},
        {R"({"named":[{"name":" ","layout":{"grid":{},"panels":{}}}]})", invalid},
        {R"({"shortcuts":{"palette":1}})", invalid},
        {R"({"windows":{"bible":{"width":100,"height":600}}})", invalid},
        {R"({"windows":{"bible":{"width":800}}})", invalid},
        {R"({"windows":{"bible":{"width":800,"height":600,"x":-5,"monitor":"HDMI-1"}}})", passes},
        // Reading and layout shape.
        {R"({"reader":[]})", shape},
        {R"({"reader":{"tabs":[]}})", passes},
        {R"({"layout":{}})", shape},
        {R"({"layout":{"grid":{},"panels":[]}})", shape},
        {R"({"layout":{"grid":{},"panels":{},"active":"x"}})", passes},
        // Saved dock layouts.
        {R"({"named":[{"name":"Mine","layout":{}}]})", named_layout},
        {R"({"named":[{"name":"Mine","layout":{"grid":{},"panels":{}}}]})", passes},
        // Supported choices.
        {R"({"appearance":{"accent":"#a1B2c3"}})", passes},
        {R"({"appearance":{"accent":"#12345"}})", choices},
        {R"({"appearance":{"accent":"1234567"}})", choices},
        {R"({"appearance":{"accent":"#12345g"}})", choices},
        {font_of(100), passes},
        {font_of(101), choices},
        {R"({"appearance":{"font":""}})", choices},
        {R"({"appearance":{"font":"A\tB"}})", choices},
        {R"({"appearance":{"font":"A\u0085B"}})", choices},
        {R"({"appearance":{"font":"A\u007fB"}})", choices},
        {R"({"appearance":{"font":"A\u00a0B"}})", passes},
        {R"({"appearance":{"size":3.0,"spacing":1.0,"column":30}})", passes},
        {R"({"appearance":{"size":0.75,"spacing":3.0,"column":160}})", passes},
        {R"({"appearance":{"size":3.01}})", choices},
        {R"({"appearance":{"size":5}})", choices},
        {R"({"appearance":{"spacing":0.99}})", choices},
        {R"({"appearance":{"column":29}})", choices},
        {R"({"appearance":{"column":161}})", choices},
        {R"({"appearance":{"density":"compact","numbers":"hidden","strong":"shown",
                           "scrollbars":"always"}})",
         passes},
        {R"({"appearance":{"density":"Compact"}})", choices},
        {R"({"appearance":{"numbers":"footnote"}})", choices},
        {R"({"appearance":{"strong":"always"}})", choices},
        {R"({"appearance":{"scrollbars":"never"}})", choices},
        {R"({"downloads_folder":"/home/reader/Downloads","extra_folders":["/a","/b"]})", passes},
        {R"({"downloads_folder":"Downloads"})", choices},
        {R"({"downloads_folder":""})", choices},
        {R"({"extra_folders":["/a","b"]})", choices},
        // Only the first failing step speaks.
        {R"({"theme":"Dark","appearance":{"accent":"red"},"reader":[]})", invalid},
        {R"({"reader":[],"named":[{"name":"A","layout":{}}]})", shape},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Reading has to succeed even for the bad texts, so that a refusal is known to come from
        // validate() and not from the reader.
        auto settings = Settings::from_json(c.text);
        ASSERT_TRUE(settings);
        auto const before = *settings;
        auto checked = settings->validate();
        if (c.message.empty())
            EXPECT_TRUE(checked) << checked.error().render();
        else
            EXPECT_EQ(checked.error().render(), c.message);
        EXPECT_EQ(*settings, before);
    }
}

// The theme would draw the first message, so getting the last one shows that normalize() dealt
// with the theme but left the size of 5 to be refused.
TEST(SettingsValidate, NormalisedFileCanStillHoldUnsupportedChoices) {
    auto settings = Settings::from_json(R"({"theme":"Dark","appearance":{"size":5}})").value();
    settings.normalize();
    EXPECT_EQ(settings.validate().error().render(), choices);
}

}  // namespace
}  // namespace tamsel
