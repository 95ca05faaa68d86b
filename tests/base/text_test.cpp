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

}  // namespace
}  // namespace tamsel
