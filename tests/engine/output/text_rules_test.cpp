/*
 * Checks three text helpers: the direction of a line, its split into runs by script class, and XML
 * escaping. Each helper takes UTF-8 text and is called on its own, so the tests share no state and
 * need no order.
 */
#include "engine/output/text_rules.h"

#include <gtest/gtest.h>

namespace tamsel::output {
namespace {

TEST(FirstLetterDirection, TheFirstAlphabeticCharacterDecides) {
    struct Case {
        char const* name;
        std::string line;
        bool right_to_left;
    };
    Case const cases[] = {
        {"Latin then Hebrew", "ab \u05D0", false},
        {"digits and a space, then Hebrew", "12 \u05D0", true},
        {"Arabic", "\u0627\u0644", true},
        {"Syriac", "\u0712\u072A", true},
        {"punctuation only", ".,;! 12", false},
        {"empty", "", false},
        {"a Hebrew point has the Alphabetic property", "\u05B0a", true},
        {"last letter of the range (U+08FF is not alphabetic; U+08C7 is)", "\u08C7", true},
        {"first letter past the range", "\u0900\u05D0", false},
        {"Greek", "\u03B1\u05D0", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_right_to_left(c.line), c.right_to_left);
    }
}

// A run pairs a class number with its text: 1 is Hebrew, 2 Syriac and 0 the rest. A space is class
// 0 even beside Hebrew, so " c" after the Hebrew letters starts a new run with its space.
TEST(ScriptRuns, SplitWhereTheScriptClassChanges) {
    using Runs = std::vector<ScriptRun>;
    // Empty input gives no runs at all, not one empty run.
    EXPECT_EQ(split_script_runs(""), Runs{});
    EXPECT_EQ(split_script_runs("ab\u05D0\u05D1 c"),
              (Runs{{0, "ab"}, {1, "\u05D0\u05D1"}, {0, " c"}}));
    // The block edges: U+058F and U+0600 are class 0, U+0590 and U+05FF Hebrew; U+0700 and
    // U+074F Syriac, U+0750 not.
    EXPECT_EQ(split_script_runs("\u058F\u0590\u05FF\u0600\u0700\u074F\u0750"),
              (Runs{{0, "\u058F"},
                    {1, "\u0590\u05FF"},
                    {0, "\u0600"},
                    {2, "\u0700\u074F"},
                    {0, "\u0750"}}));
    // An Arabic line is right-to-left but has no font of its own.
    EXPECT_EQ(split_script_runs("\u0627 \u0644"), (Runs{{0, "\u0627 \u0644"}}));
}

TEST(EscapeXml, EscapesTheFiveCharactersAndEveryAmpersand) {
    EXPECT_EQ(escape_xml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    // An ampersand that already begins an entity is escaped again, so escaping must happen once
    // per text.
    EXPECT_EQ(escape_xml("&amp;"), "&amp;amp;");
    EXPECT_EQ(escape_xml("\t\r\n\u05D0"), "\t\r\n\u05D0");
}

}  // namespace
}  // namespace tamsel::output
