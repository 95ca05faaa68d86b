/*
 * Checks the repairs made to a record that parsed well but holds values out of range or of the
 * wrong kind. Each case reads two JSON texts, normalises the first record and expects it to equal
 * the second, which is not normalised. A key left out of the second text therefore stands for its
 * default.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/preferences/settings.h"

namespace tamsel {
namespace {

// On a parse failure this records the error and hands back defaults, so the remaining cases still
// run.
Settings read(std::string_view text) {
    auto settings = Settings::from_json(text);
    EXPECT_TRUE(settings) << text;
    return settings.value_or(Settings{});
}

TEST(SettingsNormalize, RepairsOrKeepsEachField) {
    struct Case {
        std::string_view before, after;
    };
    // Numbers outside their range go back to the default and are not clamped: width 639 becomes
    // 1280.0, not 640. The limits themselves are kept, 0.75 and 2.0 for scale, 640 and 16000 for
    // width. Named entries need a name that is not blank, with U+3000 counting as a space, and an
    // object as layout; a kept name is not trimmed. Bad window sizes are replaced one by one, so a
    // width of 100 becomes 700.0 while `x` and `y` stay.
    Case const cases[] = {
        {R"({"theme":"Dark","book_order":"Hebrew"})", R"({})"},
        {R"({"theme":"light","book_order":"hebrew"})",
         R"({"theme":"light","book_order":"hebrew"})"},
        {R"({"scale":0.75,"width":640,"height":16000})",
         R"({"scale":0.75,"width":640,"height":16000})"},
        {R"({"scale":2.0,"width":16000,"height":480})",
         R"({"scale":2.0,"width":16000,"height":480})"},
        {R"({"scale":0.7499,"width":639,"height":479})", R"({})"},
        {R"({"scale":2.0001,"width":16001,"height":20000})", R"({})"},
        {R"({"hidden":["search","bible","search","pane","Notes"]})",
         R"({"hidden":["bible","search"]})"},
        {R"({"named":[{"name":"  ","layout":{}},{"name":"A","layout":null},
                      {"name":"B","layout":{}},5,{"name":"\u3000","layout":{}},
                      {"name":7,"layout":{}},{"layout":{}}]})",
         R"({"named":[{"name":"B","layout":{}}]})"},
        {R"({"named":[{"name":" C ","layout":{"grid":1}}]})",
         R"({"named":[{"name":" C ","layout":{"grid":1}}]})"},
        {R"({"named":null})", R"({})"},
        {R"({"named":{}})", R"({})"},
        {R"({"shortcuts":{"palette":"Ctrl+K","theme":5,"x":null}})",
         R"({"shortcuts":{"palette":"Ctrl+K"}})"},
        {R"({"shortcuts":[]})", R"({})"},
        {R"({"windows":{"bible":{"x":10,"y":20,"width":100}}})",
         R"({"windows":{"bible":{"x":10,"y":20,"width":700.0,"height":650.0}}})"},
        {R"({"windows":{"notes":{"width":800,"height":600,"open":true,"monitor":null}}})",
         R"({"windows":{"notes":{"width":800,"height":600,"open":true,"monitor":null}}})"},
        {R"({"windows":{"a":{"width":320,"height":240.0},"b":{"width":16000.5,"height":"240"}}})",
         R"({"windows":{"a":{"width":320,"height":240.0},"b":{"width":700.0,"height":650.0}}})"},
        {R"({"windows":{"a":5,"b":"x","c":[]}})", R"({})"},
        {R"({"windows":null})", R"({})"},
        // Fields that only the strict check looks at are left alone.
        {R"({"layout":[1],"reader":5,"appearance":{"size":5,"accent":"red"},"preset":"",
             "hidden_books":["x","x"],"extra_folders":["rel"],"downloads_folder":"rel",
             "scale_manual":true,"maximized":true,"extra":{"theme":"Dark"}})",
         R"({"layout":[1],"reader":5,"appearance":{"size":5,"accent":"red"},"preset":"",
             "hidden_books":["x","x"],"extra_folders":["rel"],"downloads_folder":"rel",
             "scale_manual":true,"maximized":true,"extra":{"theme":"Dark"}})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.before);
        auto settings = read(c.before);
        settings.normalize();
        EXPECT_EQ(settings, read(c.after)) << settings.to_compact_text().value();
        // A second pass must change nothing, since records are normalised both on load and on
        // save.
        auto again = settings;
        again.normalize();
        EXPECT_EQ(again, settings);
    }
}

TEST(SettingsNormalize, ReplacesNumbersThatAreNotFinite) {
    // NaN compares false with every number, so a test for "below the minimum or above the maximum"
    // alone would let it through. JSON text has no form for these values, hence the direct
    // assignment.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        Settings settings;
        settings.scale = settings.width = settings.height = bad;
        settings.normalize();
        EXPECT_EQ(settings, Settings{});
    }
}

}  // namespace
}  // namespace tamsel
