/*
 * Checks strict JSON parsing, the compact and pretty writers, and the typed reads that turn a
 * parsed value into a C++ one. Text goes through parse, or parse_ordered where member order
 * matters, and the resulting value goes to a writer or a read function. Failures come back as
 * Results whose rendered text is compared in full, so wording and positions are part of what is
 * fixed here. append_string writes a string without building a value first and is held to the
 * writer's output.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace tamsel::json {
namespace {

TEST(JsonParse, RefusesWhatTheStrictRulesRefuse) {
    struct Case {
        std::string_view text, message;
    };
    // Columns count from 1 and point at the byte where the fault was noticed. In the duplicate
    // case the second key opens at column 8, and in the trailing comma cases it is the closing
    // bracket that is reported. Input that ends too soon gives the column of its last byte, so 1.
    // fails at column 2 and empty input at column 0. A line break moves to the next line at column
    // 0, which is why the raw newline in a string is reported there.
    Case const cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 8"},
        {"{\"a\":1}x", "trailing characters at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{a:1}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1e999", "number out of range at line 1 column 5"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul1", "expected ident at line 1 column 4"},
        {"\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 7"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"[\n  1,\n  ?]", "expected value at line 3 column 3"},
        {"{\"x\":[}", "expected value at line 1 column 7"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().render(), c.message);
    }
}

TEST(JsonParse, DepthIsBoundedFromBothSides) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The deepest allowed nesting must pass and one level more must fail. The error column is that
    // of the first bracket too many, so the expected 129 belongs to a default limit of 128.
    EXPECT_TRUE(parse(nested(default_max_depth)));
    auto too_deep = parse(nested(default_max_depth + 1));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().render(), "recursion limit exceeded at line 1 column 129");
    // Far past the limit must fail the same way rather than exhaust the stack.
    EXPECT_FALSE(parse(nested(1'000'000)));
}

TEST(JsonParse, KeepsIntegersAndFloatsApart) {
    // The spelling decides the type: 1.0 and 1e2 are floats although their values are whole.
    // Member d is the largest unsigned 64-bit number, and f, one higher, becomes a float instead
    // of an error.
    auto value =
        parse(R"({"a":1,"b":1.0,"c":-3,"d":18446744073709551615,"e":1e2,"f":18446744073709551616})")
            .value();
    EXPECT_TRUE(value["a"].is_number_unsigned());
    EXPECT_TRUE(value["b"].is_number_float());
    EXPECT_TRUE(value["c"].is_number_integer());
    EXPECT_EQ(value["d"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_TRUE(value["e"].is_number_float());
    EXPECT_TRUE(value["f"].is_number_float());
    // The fraction must survive writing, or reading the text back would turn the float into an
    // integer.
    EXPECT_EQ(to_compact(value["b"]), "1.0");
}

TEST(JsonParse, DuplicatesCanBeKeptLastForUntypedReading) {
    // By default this same input is refused as a duplicate field; the option must be asked for.
    auto value = parse(R"({"a":1,"a":2})", {.duplicates = Duplicates::KeepLast}).value();
    EXPECT_EQ(to_compact(value), R"({"a":2})");
}

TEST(JsonParse, DecodesEscapesAndSurrogatePairs) {
    // The two escapes d834 and dd1e are halves of a surrogate pair and must join into the single
    // character U+1D11E.
    auto value = parse(R"(["\u00e9\ud834\udd1e\n\/\"", "λόγος"])").value();
    EXPECT_EQ(value[0].get<std::string>(), "é𝄞\n/\"");
    EXPECT_EQ(value[1].get<std::string>(), "λόγος");
}

TEST(JsonWrite, UntypedMembersInByteOrderTypedInTheirOwnOrder) {
    auto untyped = parse(R"({"b":1,"a":{"é":1,"Z":2,"z":3},"B":[]})").value();
    // Sorting compares bytes, not letters: B (0x42) comes before a (0x61), Z before z, and é last
    // because its first UTF-8 byte is 0xC3. Nested objects are sorted too.
    EXPECT_EQ(to_compact(untyped), R"({"B":[],"a":{"Z":2,"z":3,"é":1},"b":1})");
    auto typed = parse_ordered(R"({"b":1,"a":2})").value();
    EXPECT_EQ(to_compact(typed), R"({"b":1,"a":2})");
}

TEST(JsonWrite, PrettyIsTwoSpaceIndented) {
    Ordered record;
    record["name"] = "Genesis";
    record["chapters"] = Ordered::array({1, 2});
    record["empty"] = Ordered::object();
    record["none"] = Ordered::array();
    // Empty objects and arrays stay on one line even in the indented form.
    EXPECT_EQ(to_pretty(record),
              "{\n  \"name\": \"Genesis\",\n  \"chapters\": [\n    1,\n    2\n  ],\n"
              "  \"empty\": {},\n  \"none\": []\n}");
    EXPECT_EQ(to_compact(record), R"({"name":"Genesis","chapters":[1,2],"empty":{},"none":[]})");
    // Invalid UTF-8 is written as U+FFFD instead of failing.
    EXPECT_EQ(to_compact(Value("a\xFF")), "\"a\uFFFD\"");
    // A control character with a short escape, such as tab, uses it; others get four hex digits.
    EXPECT_EQ(to_compact(Value("\x01\t")), R"("\u0001\t")");
}

TEST(JsonRead, TypedReadsNameWhatTheyFound) {
    struct Case {
        std::string_view json, message;
    };
    Case const cases[] = {
        {"1.5", "invalid type: floating point `1.5`, expected u32"},
        {"2.0", "invalid type: floating point `2.0`, expected u32"},
        {"\"3\"", "invalid type: string \"3\", expected u32"},
        {R"("a\u0000\u007f")", R"(invalid type: string "a\0\u{7f}", expected u32)"},
        {"-1", "invalid value: integer `-1`, expected u32"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"true", "invalid type: boolean `true`, expected u32"},
        {"null", "invalid type: unit value, expected u32"},
        {"[]", "invalid type: sequence, expected u32"},
        {"{}", "invalid type: map, expected u32"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        auto read = read_u32(parse(c.json).value());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().render(), c.message);
    }
    EXPECT_EQ(read_u32(parse("4294967295").value()).value(), 4294967295u);
    EXPECT_EQ(read_string(parse("5").value()).error().render(),
              "invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_bool(parse("\"a\\\"b\"").value()).error().render(),
              "invalid type: string \"a\\\"b\", expected a boolean");
}

TEST(JsonRead, StringsNeedASequenceOfStrings) {
    EXPECT_EQ(read_strings(parse(R"(["a","","\u00e9"])").value()).value(),
              (std::vector<std::string>{"a", "", "\u00e9"}));
    EXPECT_TRUE(read_strings(parse("[]").value()).value().empty());
    EXPECT_EQ(read_strings(parse(R"("a")").value()).error().render(),
              "invalid type: string \"a\", expected a sequence");
    // One bad element fails the whole read, and the message names that element instead of the
    // sequence.
    EXPECT_EQ(read_strings(parse(R"(["a",1])").value()).error().render(),
              "invalid type: integer `1`, expected a string");
}

// Broken documents of every shape: none may crash, hang or be accepted.
TEST(JsonParse, SurvivesBrokenInput) {
    std::string const seeds[] = {
        R"({"settings":{"zoom":1.25,"panes":["bible","notes"],"x":null}})",
        R"([1,-2.5e-3,"\u0041\ud83d\ude00",true,false,null,{}])",
    };
    std::size_t accepted = 0;
    for (auto const& seed : seeds) {
        for (std::size_t cut = 0; cut < seed.size(); ++cut) {
            // The seeds are an object and an array, so a text cut anywhere before the final
            // bracket is incomplete and must be refused.
            EXPECT_FALSE(parse(seed.substr(0, cut))) << seed.substr(0, cut);
            // Each position is overwritten in turn with bytes that upset strings, escapes,
            // nesting, encoding or numbers. The outcome is only counted, because some of the
            // damaged texts are still valid.
            for (char replacement : {'\0', '"', '\\', '{', ']', ',', '\xFF', '9', ' '}) {
                std::string damaged = seed;
                damaged[cut] = replacement;
                if (parse(damaged))
                    ++accepted;
            }
        }
        EXPECT_TRUE(parse(seed));
    }
    EXPECT_GT(accepted, 0u);  // some replacements (digits, spaces) stay valid JSON
}

}  // namespace
}  // namespace tamsel::json

namespace tamsel::json {
namespace {

// Replies written straight into text must read exactly as the writer writes the same string.
TEST(JsonWrite, AppendedStringsMatchTheWriter) {
    // The texts cover short escapes, numbered escapes, multi-byte characters, and invalid bytes
    // both inside and at the end. The last one needs its explicit length, since the constructor
    // would otherwise stop at the NUL.
    std::string const texts[] = {"",
                                 "plain",
                                 "quote \" and \\ slash /",
                                 "\b\f\n\r\t\x01\x1f\x7f",
                                 "λόγος 𝄞",
                                 "bad \xFF byte \xE2\x82",
                                 std::string("nul\0x", 5)};
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        // The leading bracket shows that append_string adds to the text already there; substr(1)
        // takes it off again before the comparison.
        std::string out = "[";
        append_string(out, text);
        EXPECT_EQ(out.substr(1), to_compact(Value(text)));
        EXPECT_TRUE(parse(out.substr(1)));
    }
}

}  // namespace
}  // namespace tamsel::json
