#include "engine/search/search_tokens.h"

#include <gtest/gtest.h>

#include "engine/search/index_files.h"
#include "engine/search/search_index.h"

namespace tamsel {
namespace {

using Tokens = std::vector<std::string>;

TEST(SearchTokens, FoldsCasesMarksAndFinalSigma) {
    struct Case {
        std::string text;
        bool exact;
        Tokens tokens;
    };
    Case const cases[] = {
        {"God's", false, {"god", "s"}},
        {"twenty-one, 1,000", false, {"twenty", "one", "1", "000"}},
        {"\u1F18\u03BD \u1F00\u03C1\u03C7\u1FC7",
         false,
         {"\u03B5\u03BD", "\u03B1\u03C1\u03C7\u03B7"}},
        // The exact form keeps breathings and accents as combining marks after their letters.
        {"\u1F18\u03BD \u1F00\u03C1\u03C7\u1FC7",
         true,
         {"\u03B5\u0313\u03BD", "\u03B1\u0313\u03C1\u03C7\u03B7\u0342\u0345"}},
        {"\u03BB\u03CC\u03B3\u03BF\u03C2", false, {"\u03BB\u03BF\u03B3\u03BF\u03C3"}},
        {"\u03BB\u03CC\u03B3\u03BF\u03C2", true, {"\u03BB\u03BF\u0301\u03B3\u03BF\u03C3"}},
        // Pointed Hebrew loses its points only in the folded form.
        {"\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA",
         false,
         {"\u05D1\u05E8\u05D0\u05E9\u05D9\u05EA"}},
        // NFD puts the points in canonical order: sheva before dagesh, hiriq before shin dot.
        {"\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u05D9\u05EA",
         true,
         {"\u05D1\u05B0\u05BC\u05E8\u05B5\u05D0\u05E9\u05B4\u05C1\u05D9\u05EA"}},
        {"\u00C9COLE caf\u00E9", false, {"ecole", "cafe"}},
        {"\u0130", true, {"i\u0307"}},  // full lower-case mapping, not the simple one
        {" .,;!  ", false, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(search_tokens(c.text, c.exact), c.tokens);
    }
}

TEST(SearchTokens, HexAndStrongNumbers) {
    EXPECT_EQ(hex_token("abc"), "x616263");
    EXPECT_EQ(hex_token("\u00E9"), "xc3a9");
    EXPECT_EQ(quoted_hex_token("in"), "\"x696e\"");
    struct Case {
        std::string text;
        std::optional<std::string> number;
    };
    Case const cases[] = {{"h0430", "H430"},   {"G3056", "G3056"},     {"H000", "H"},
                          {"H", std::nullopt}, {"H43a", std::nullopt}, {"X12", std::nullopt},
                          {"g01", "G1"},       {"", std::nullopt},     {"H 1", std::nullopt}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(normalize_strong_number(c.text), c.number);
    }
}

TEST(SearchTokens, MarkupTextAndStrongTokens) {
    auto text = markup_search_text("In the <i>beginning</i><br/>God<note>a</note>s");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "In the beginning Godas");
    auto strong = markup_strong_tokens(
        "<w strong=\"H0430 H853 X12\">God</w> <b><w strong=\"g3056\">x</w></b><w>y</w>");
    ASSERT_TRUE(strong);
    EXPECT_EQ(*strong, (Tokens{hex_token("H430"), hex_token("H853"), hex_token("G3056")}));
    EXPECT_FALSE(markup_search_text("<i>open"));
}

TEST(IndexFiles, NamesFilesByThePathHash) {
    // Worked out by an independent SipHash-1-3 over the same byte sequence.
    EXPECT_EQ(index_file_name("search-", "/data/bibles/kjv.bible"),
              "search-d10bd58144c63f60.sqlite");
    EXPECT_EQ(module_path_hash("/data//bibles/./kjv.bible"),
              module_path_hash("/data/bibles/kjv.bible"));
    EXPECT_EQ(module_path_hash("/data/bibles/kjv.bible/"),
              module_path_hash("/data/bibles/kjv.bible"));
    EXPECT_NE(module_path_hash("/data/bibles/KJV.bible"),
              module_path_hash("/data/bibles/kjv.bible"));
    EXPECT_NE(module_path_hash("/data/bibles/.kjv"), module_path_hash("/data/bibles/kjv"));
    // Pieces are joined without separators; the count of lengths tells them apart.
    EXPECT_NE(module_path_hash("/ab/c"), module_path_hash("/a/bc"));
}

}  // namespace
}  // namespace tamsel
