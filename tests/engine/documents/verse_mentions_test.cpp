#include "engine/documents/verse_mentions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

std::string render(std::vector<ParsedReference> const& mentions) {
    std::string out;
    for (auto const& mention : mentions) {
        if (!out.empty())
            out += "; ";
        out += mention.book + " " + std::to_string(mention.chapter) + ":" +
               (mention.verse ? std::to_string(*mention.verse) : "-");
        if (mention.end_verse)
            out += "-" + std::to_string(*mention.end_verse);
    }
    return out;
}

TEST(VerseMentions, FindsTheThreeWrittenForms) {
    struct Case {
        std::string text, mentions;
    };
    Case const cases[] = {
        {"John 3:16", "JHN 3:16"},
        {"1 John 3:16\u201318", "1JN 3:16-18"},
        {"see also John 3:16", "JHN 3:16"},
        {"the clock showed 10:30", ""},
        {"John 3:16 and again John 3:16", "JHN 3:16; JHN 3:16"},
        {"Gen. iv. 3-5", "GEN 4:3-5"},
        {"Gen iv. 3\u20135", "GEN 4:3-5"},
        {"Gen. iv. 3 and Gen. iv. 3", "GEN 4:3"},
        {"ii Kings iv. 2", "2KI 4:2"},
        {"III John i. 4", "3JN 1:4"},
        {"Gen. iiii. 3", ""},
        {"Gen. dc. 3", ""},
        {"Gen. xlix. 10", "GEN 49:10"},
        {"Gen.\niv. 3", ""},
        {"John\n3:16", "JHN 3:16"},
        {"Rom, 3-5", "ROM 3:5"},
        {"Rom, 3\u20135", ""},
        // Equal to a colon-form mention on the same page: not listed again.
        {"Rom 3:5 and Rom, 3-5 and Rom. iii. 5", "ROM 3:5"},
        // White space runs shrink to their distinct characters before matching.
        {"John  \u00a0 3 :\t16", "JHN 3:16"},
        {"Song of Solomon 2:1", "SNG 2:1"},
        {"Frobnicate 3:16", ""},
        {"John 0:16 and John 3:99999999999", ""},
        {"John 3:18-16", ""},
        {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render(find_verse_mentions(c.text)), c.mentions);
    }
}

// A long text is searched by the three patterns side by side; what they find still comes in
// the order of one search after the other, listed once.
TEST(VerseMentions, LongTextKeepsTheOrderAndTheListing) {
    std::string text = "Gen. iv. 3 then Rom, 3-5 then Rom 3:5 and John 3:16. ";
    while (text.size() < (std::size_t{2} << 20))
        text += "and the evening and the morning were the first day. ";
    text += "Exod. xx. 3 and Acts, 2-4 and Luke 2:1 and Rom 3:5";
    EXPECT_EQ(render(find_verse_mentions(text)),
              "ROM 3:5; JHN 3:16; LUK 2:1; ROM 3:5; GEN 4:3; EXO 20:3; ACT 2:4");
}

TEST(VerseMentions, NormalizesRomanBookPrefixes) {
    struct Case {
        char const *book, *normalized;
    };
    Case const cases[] = {{"II  Kings", "2 Kings"}, {"1\tKings", "1 Kings"}, {"Kings", "Kings"},
                          {"iii John", "3 John"},   {"iv John", "iv John"},  {"a b c", "a b c"}};
    for (auto const& c : cases)
        EXPECT_EQ(normalize_book_prefix(c.book), c.normalized) << c.book;
}

std::vector<std::string> pieces_of(std::string_view text, std::size_t limit) {
    TextPieces pieces{text, limit};
    std::vector<std::string> out;
    while (auto piece = next_text_piece(pieces))
        out.emplace_back(*piece);
    return out;
}

TEST(TextPieces, CutsInFrontOfSeparatorsOnly) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::vector<std::string> pieces;
    };
    Case const cases[] = {
        {"abc def", 5, {"abc", " def"}},
        {" abcdef", 3, {" abcdef"}},
        {"abcdef ghi", 3, {"abcdef", " ghi"}},  // no separator before the limit: forwards
        {"abc", 3, {"abc"}},
        {"", 3, {}},
        // A combining mark belongs to its token, so the cut goes before the space.
        {"ab e\u0301f", 5, {"ab", " e\u0301f"}},
        // A limit inside a two-byte letter goes back to its start.
        {"\u00e9\u00e9 \u00e9\u00e9", 6, {"\u00e9\u00e9", " \u00e9\u00e9"}},
        {"a.b.c", 2, {"a", ".b", ".c"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pieces_of(c.text, c.limit), c.pieces);
    }
    EXPECT_TRUE(is_token_separator(U' '));
    EXPECT_TRUE(is_token_separator(U'\u2013'));
    EXPECT_FALSE(is_token_separator(U'\u05D0'));  // Hebrew letter
    EXPECT_FALSE(is_token_separator(U'\u0301'));  // combining mark
    EXPECT_FALSE(is_token_separator(U'\u2163'));  // Roman numeral four, a number
}

}  // namespace
}  // namespace tamsel
