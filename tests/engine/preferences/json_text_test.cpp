/*
 * Checks how numbers, strings and nested values are written as JSON text. Numbers go straight to
 * float_json_text, while strings and containers go through write_json in its compact or pretty
 * layout. The expected texts are exact, so a different but equally valid spelling of a value also
 * fails.
 */
#include "engine/preferences/json_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(JsonText, WritesFloatsAsTheShortestTextThatReadsBack) {
    struct Case {
        double value;
        std::string_view text;
    };
    // Plain notation covers 0.00001 up to just below 1e16, with ".0" on whole numbers; the sizes
    // outside it take an exponent. NaN and infinity have no JSON number and become null.
    Case const cases[] = {
        {1280.0, "1280.0"},
        {1.9, "1.9"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.5e17, "1.5e17"},
        {123456.789, "123456.789"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {1.5e-5, "0.000015"},
        {1e-6, "1e-6"},
        {1.25e-7, "1.25e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto text = float_json_text(c.value);
        EXPECT_EQ(text, c.text);
        // null cannot be read back. Equality treats -0.0 and 0.0 as the same, so only the text
        // comparison checks the sign.
        if (std::isfinite(c.value)) {
            double back = 0;
            std::from_chars(text.data(), text.data() + text.size(), back);
            EXPECT_EQ(back, c.value);
        }
    }
}

TEST(JsonText, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    json::Ordered value = "\"\\/\b\f\n\r\t\x01\x1f\x7f é \xE2\x80\xA8";
    EXPECT_EQ(write_json(value, JsonLayout::Compact),
              "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é \xE2\x80\xA8\"");
    // A byte that is not valid UTF-8 becomes U+FFFD instead of failing the write.
    EXPECT_EQ(write_json(json::Ordered("bad\xFF"), JsonLayout::Compact), "\"bad\xEF\xBF\xBD\"");
}

TEST(JsonText, LaysOutNestedValues) {
    json::Ordered value = json::Ordered::object();
    // Members keep the order of insertion, "b" before "a", and empty containers stay on one line
    // even in the pretty layout.
    value["b"] = json::Ordered::array({1, -2, json::Ordered::object(), json::Ordered::array()});
    value["a"] = json::Ordered::object({{"x", nullptr}, {"y", true}});
    EXPECT_EQ(write_json(value, JsonLayout::Compact),
              R"({"b":[1,-2,{},[]],"a":{"x":null,"y":true}})");
    EXPECT_EQ(write_json(value, JsonLayout::Pretty), R"({
  "b": [
    1,
    -2,
    {},
    []
  ],
  "a": {
    "x": null,
    "y": true
  }
})");
}

}  // namespace
}  // namespace tamsel
