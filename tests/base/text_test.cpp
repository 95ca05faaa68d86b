#include "base/text.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using Words = std::vector<std::string_view>;

TEST(SplitWords, SplitsAtEveryUnicodeWhiteSpace) {
    struct Case {
        std::string_view text;
        Words words;
    };
    Case const cases[] = {
        {"", {}},
        {" \t\r\n\v\f", {}},
        {"one", {"one"}},
        {"  in the  beginning ", {"in", "the", "beginning"}},
        {"a\u00A0b\u2009c\u3000d\u0085e\u2028f\u202Fg\u205Fh\u1680i",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
        // Zero-width space and the BOM are not white space.
        {"a\u200Bb\uFEFFc", {"a\u200Bb\uFEFFc"}},
        {"λόγος  θεοῦ", {"λόγος", "θεοῦ"}},
        {"bad\xFF byte", {"bad\xFF", "byte"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_words(c.text), c.words);
    }
}

TEST(SplitWords, WordsArePiecesOfTheText) {
    std::string text = "in principio";
    auto words = split_words(text);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1].data(), text.data() + 3);
}

TEST(Trim, DropsUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim("\u3000 John 3:16\u00A0\n"), "John 3:16");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim("x\u200B"), "x\u200B");
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string_view bytes, text;
    };
    Case const cases[] = {
        {"plain", "plain"},
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xC3", "\uFFFD"},  // truncated two-byte sequence
        {"\xE2\x82"
         "x",
         "\uFFFDx"},                                       // truncated three-byte: one replacement
        {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong form
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"é€𝄞", "é€𝄞"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_valid_utf8(c.bytes), c.text);
        EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.bytes)));
    }
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
    EXPECT_EQ(character_count("é€𝄞a"), 4u);
}

// One rule for every quoted text in messages and warnings; NUL is \0, never \u{0}.
TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view text, quoted;
    };
    Case const cases[] = {
        {"", R"("")"},
        {"Aaron", R"("Aaron")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\t\r\n", R"("\t\r\n")"},
        {"a\0b"sv, R"("a\0b")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"é \xFF", "\"é \xFF\""},  // other bytes as they are
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(debug_quoted(c.text), c.quoted);
    }
}

TEST(LastWord, IsTheLastRunWithoutWhiteSpace) {
    struct Case {
        std::string_view text;
        std::size_t start, end;
    };
    Case const cases[] = {
        {"", 0, 0},
        {"   ", 0, 0},
        {"word", 0, 4},
        {"in the beginning  ", 7, 16},
        {"a\u00A0b", 3, 4},    // no-break space is white space
        {"x \xFF\xFE", 2, 4},  // invalid bytes are word characters
        {"ab λόγος\u3000", 3, 13},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const word = last_word(c.text);
        EXPECT_EQ(word.start, c.start);
        EXPECT_EQ(word.end, c.end);
    }
}

TEST(HexDigitValue, ReadsBothCasesAndRefusesTheRest) {
    EXPECT_EQ(hex_digit_value('0'), 0u);
    EXPECT_EQ(hex_digit_value('9'), 9u);
    EXPECT_EQ(hex_digit_value('a'), 10u);
    EXPECT_EQ(hex_digit_value('F'), 15u);
    for (char32_t c : {U'g', U'G', U'/', U':', U'@', U'`', U' ', U'\uFF10', char32_t(0xC3)})
        EXPECT_FALSE(hex_digit_value(c)) << static_cast<unsigned>(c);
}

TEST(DecodeUtf16, JoinsPairsAndReplacesWhatIsBroken) {
    struct Case {
        std::string_view bytes;
        bool little_endian;
        std::string_view text;
    };
    using namespace std::string_view_literals;
    Case const cases[] = {
        {"A\0\xE9\0"sv, true, "A\u00E9"},
        {"\0A\0\xE9"sv, false, "A\u00E9"},
        {"\x3D\xD8\x00\xDE"sv, true, "\U0001F600"},  // a surrogate pair
        {"\x3D\xD8"
         "A\0"sv,
         true, "\uFFFDA"},               // a lone high surrogate
        {"\x00\xDE"sv, true, "\uFFFD"},  // a lone low surrogate
        {"\x3D\xD8"sv, true, "\uFFFD"},  // a pair cut short
        {"A\0B"sv, true, "A\uFFFD"},     // an odd last byte
        {"\xFF\xFE"sv, true, "\uFEFF"},  // the mark is kept
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(debug_quoted(c.bytes));
        EXPECT_EQ(decode_utf16(c.bytes, c.little_endian), c.text);
    }
}

// The WHATWG table: the defined bytes of 0x80 to 0x9F, the unassigned ones as C1 controls,
// and the rest as Latin-1.
TEST(DecodeWindows1252, MapsEveryByte) {
    EXPECT_EQ(decode_windows_1252("\x80\x8A\x9F\x81\x9D"), "\u20AC\u0160\u0178\u0081\u009D");
    EXPECT_EQ(decode_windows_1252("caf\xE9 \xA0\xFF"), "caf\u00E9 \u00A0\u00FF");
    EXPECT_EQ(decode_windows_1252(std::string_view("a\0b", 3)), std::string_view("a\0b", 3));
    EXPECT_EQ(windows_1252_code_point(0x80), U'\u20AC');
    EXPECT_EQ(windows_1252_code_point(0x8D), U'\u008D');
    EXPECT_EQ(windows_1252_code_point(0xE9), U'\u00E9');
}

TEST(AppendHtmlEscaped, EscapesTheMarkupCharactersAndKeepsTheRest) {
    struct Case {
        std::string_view text;
        HtmlContext context;
        std::string_view html;
    };
    using namespace std::string_view_literals;
    Case const cases[] = {
        {"a<b>&c", HtmlContext::Text, "a&lt;b&gt;&amp;c"},
        {"say \"hi\"", HtmlContext::Text, "say \"hi\""},
        {"say \"hi\"", HtmlContext::Attribute, "say &quot;hi&quot;"},
        {"a\u00A0b\u00C2", HtmlContext::Text, "a&nbsp;b\u00C2"},  // only the whole character
        {"a\0b"sv, HtmlContext::Text, "ab"},
        {"\xC2", HtmlContext::Text, "\xC2"},  // a cut character stays as it is
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(debug_quoted(c.text));
        std::string out = "<p>";
        append_html_escaped(out, c.text, c.context);
        EXPECT_EQ(out, "<p>" + std::string(c.html));
    }
}

// Every byte survives the trip through its two digits, in either case.
TEST(HexText, WritesTwoDigitsPerByteThatReadBack) {
    EXPECT_EQ(hex_text(std::string("\x00\x01\x7f\xab\xff", 5)), "00017fabff");
    EXPECT_EQ(hex_text("\xab\xcd", HexCase::Upper), "ABCD");
    EXPECT_EQ(hex_text(""), "");
    for (unsigned value = 0; value < 16; ++value) {
        EXPECT_EQ(hex_digit_value(hex_digit(value)), value);
        EXPECT_EQ(hex_digit_value(hex_digit(value, HexCase::Upper)), value);
    }
    EXPECT_EQ(hex_digit(0x1F), 'f');  // only the low four bits count
}

}  // namespace
}  // namespace tamsel
