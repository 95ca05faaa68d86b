/*
 * Checks the book table and the lookups built on it. Chosen positions and codes are fixed one by
 * one; book_position() and book_name() need the exact upper-case code, while resolve_book()
 * accepts the looser forms a reader types, such as abbreviations, full names and any letter case.
 */
#include "engine/reference/books.h"

#include <set>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// Positions count from 0, so the 66 books from Genesis to Revelation fill 0 to 65 and TOB opens
// the further books at 66.
TEST(BookTable, HoldsTheCanonicalOrderWithUniqueCodes) {
    auto table = book_table();
    EXPECT_EQ(table[0].code, "GEN");
    EXPECT_EQ(table[38].code, "MAL");
    EXPECT_EQ(table[39].code, "MAT");
    EXPECT_EQ(table[65].code, "REV");
    EXPECT_EQ(table[66].code, "TOB");
    EXPECT_EQ(table[84].code, "PS2");
    EXPECT_EQ(table[84].name, "Psalm 151");
    EXPECT_EQ(table[91].code, "JUB");
    // A set drops duplicates, so a code that occurs twice would leave it smaller than book_count.
    std::set<std::string_view> codes;
    for (auto const& book : table) {
        EXPECT_EQ(book.code.size(), 3u) << book.code;
        for (char c : book.code)
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << book.code;
        codes.insert(book.code);
    }
    EXPECT_EQ(codes.size(), book_count);
    EXPECT_EQ(book_position("GEN"), 0u);
    EXPECT_EQ(book_position("JUB"), 91u);
    EXPECT_EQ(book_position("gen"), std::nullopt);
}

// An unknown code comes back unchanged, the empty one included, so a caller has no error to
// handle. `gen` counts as unknown because case matters here.
TEST(BookName, NamesExactCodesAndEchoesEverythingElse) {
    EXPECT_EQ(book_name("GEN"), "Genesis");
    EXPECT_EQ(book_name("S3Y"), "Song of the Three");
    EXPECT_EQ(book_name("gen"), "gen");
    EXPECT_EQ(book_name("XYZ"), "XYZ");
    EXPECT_EQ(book_name(""), "");
}

TEST(ResolveBook, FindsAbbreviationsCodesAndNames) {
    struct Case {
        std::string_view name;
        std::optional<std::string_view> code;
    };
    Case const cases[] = {
        {"jn", "JHN"},
        {"Joh.", "JHN"},
        {"1 Sam.", "1SA"},
        {"1_Kings", "1KI"},
        {"1\tKings", std::nullopt},      // only spaces, full stops and underscores go
        {"1\u00A0Kings", std::nullopt},  // a no-break space stays
        {"Song of Songs", "SNG"},        // the long abbreviation
        {"Song of Solomon", "SNG"},      // the name
        {"es", "EST"},                   // abbreviations come before the Esdras books
        {"phil", "PHP"},
        {"philem", "PHM"},
        {"Pss", "PSS"},  // through the code
        {"psalm151", "PS2"},
        {"ps", "PSA"},
        {"GEN", "GEN"},
        {"gEn", "GEN"},
        {"genesis", "GEN"},
        {"GENESIS", "GEN"},
        {"Revelation", "REV"},
        {"JUBILEES", "JUB"},
        {"s3y", "S3Y"},
        {"jo", std::nullopt},
        {"", std::nullopt},
        {"Foo", std::nullopt},
        {"1-Kings", std::nullopt},
        {"\u212Aings", std::nullopt},  // Kelvin sign lower-cases to k, but "kings" is no book
        {"1 \u212Aings", "1KI"},
        {"\u0130", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // An expected nullopt equals only an empty result, so a name that wrongly resolves to some
        // book fails as well.
        EXPECT_EQ(resolve_book(c.name), c.code);
    }
}

}  // namespace
}  // namespace tamsel
