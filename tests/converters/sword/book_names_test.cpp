/*
 * Checks the translation of book names and verse references found in source modules into the
 * program's own book codes and reference texts. osis_book_code resolves a name alone,
 * parse_source_verse reads entry keys such as Genesis 1:1, and parse_osis_reference reads dotted
 * forms such as Gen.1.1. normalise_target takes link targets in either dotted or ordinary form.
 * Only parse_source_verse explains a refusal; the others give an empty optional.
 */
#include "converters/sword/book_names.h"

#include <gtest/gtest.h>

#include "engine/reference/books.h"

namespace tamsel::sword {
namespace {

TEST(OsisBookCode, ResolvesAbbreviationsTableNamesAndSpecialNames) {
    struct Case {
        std::string_view name;
        std::optional<std::string_view> code;
    };
    // Near spellings must stay apart: Judg is Judges, but Jude is Jude. Roman numerals become the
    // digit of the code, as in II Chronicles to 2CH, except that I Enoch gives ENO, which has no
    // number.
    Case const cases[] = {
        {"gen", "GEN"},
        {"GEN", "GEN"},
        {"Gen", "GEN"},
        {"Judg", "JDG"},
        {"Song", "SNG"},
        {"Ezek", "EZK"},
        {"Nah", "NAM"},
        {"Phlm", "PHM"},
        {"1John", "1JN"},
        {"Jude", "JUD"},
        {"Rev", "REV"},
        {"PrAzar", "S3Y"},
        {"I Samuel", "1SA"},
        {"II Chronicles", "2CH"},
        {"I John", "1JN"},
        {"III John", "3JN"},
        {"IV Maccabees", "4MA"},
        {"I Esdras", "1ES"},
        {"I Enoch", "ENO"},
        {"Wisdom", "WIS"},
        {"Revelation of John", "REV"},
        {"Prayer of Manasses", "MAN"},
        {"Epistle of Jeremiah", "LJE"},
        {"Song of Solomon", "SNG"},
        {"Genesis", "GEN"},
        // The roman numeral must be upper case; the resolver gets the name unchanged.
        {"i Samuel", std::nullopt},
        {"Prayer of Azariah", std::nullopt},
        {"Nowhere", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(osis_book_code(c.name), c.code);
    }
}

TEST(OsisBookCode, LeavesUpperCasePrAzarToTheResolver) {
    // Only the exact spelling is the Prayer of Azariah; the resolver decides the rest.
    EXPECT_EQ(osis_book_code("PRAZAR"), resolve_book("PRAZAR"));
}

TEST(ParseSourceVerse, ReadsEntryKeys) {
    struct Case {
        std::string_view key;
        VerseRef verse;
    };
    // Book names may contain spaces, so the numbers are what follows the last one: Revelation of
    // John 22:21 splits before 22. Zero is accepted for chapter and verse, and a plus sign before
    // a number is allowed.
    Case const cases[] = {
        {"Genesis 1:1", VerseRef("GEN", 1, 1)},
        {"Revelation of John 22:21", VerseRef("REV", 22, 21)},
        {"Song of Solomon 2:1", VerseRef("SNG", 2, 1)},
        {"I Samuel 3:4", VerseRef("1SA", 3, 4)},
        {"Genesis +1:+2", VerseRef("GEN", 1, 2)},
        {"Genesis 0:0", VerseRef("GEN", 0, 0)},
        {"Genesis 1:0", VerseRef("GEN", 1, 0)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        auto const verse = parse_source_verse(c.key);
        ASSERT_TRUE(verse) << verse.error().render();
        EXPECT_EQ(*verse, c.verse);
    }
}

TEST(ParseSourceVerse, RefusesBadKeysWithTheFirstFault) {
    struct Case {
        std::string_view key, message;
    };
    // A key with no space has no place to split and is refused whole, while Genesis 1 does split
    // and then lacks its verse. 4294967296 does not fit in 32 bits, so it counts as an invalid
    // chapter.
    Case const cases[] = {
        {"Genesis", "Invalid source reference: Genesis"},
        {"Genesis 1", "Missing verse"},
        {"Prayer of Azariah 1:1", "Unknown source book: Prayer of Azariah"},
        // The book is checked before the numbers.
        {"Nowhere x:1", "Unknown source book: Nowhere"},
        {"Genesis x:1", "Invalid chapter"},
        {"Genesis :1", "Invalid chapter"},
        {"Genesis 4294967296:1", "Invalid chapter"},
        {"Genesis 1:1a", "Invalid verse"},
        {"Genesis 1:+", "Invalid verse"},
        {"Genesis 1:-1", "Invalid verse"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        auto const verse = parse_source_verse(c.key);
        ASSERT_FALSE(verse);
        EXPECT_EQ(verse.error().render(), c.message);
    }
}

TEST(ParseOsisReference, ReadsTwoOrThreeParts) {
    // A missing verse stays empty and is not the same as verse 0, which is kept as a number.
    EXPECT_EQ(parse_osis_reference("Gen.1"),
              (OsisReference{.book = "GEN", .chapter = 1, .verse = std::nullopt}));
    EXPECT_EQ(parse_osis_reference("1Sam.3.4"),
              (OsisReference{.book = "1SA", .chapter = 3, .verse = 4}));
    EXPECT_EQ(parse_osis_reference("Gen.1.0"),
              (OsisReference{.book = "GEN", .chapter = 1, .verse = 0}));
    // Chapter 0 is refused here, although parse_source_verse accepts it. A range is refused as
    // well, since this function reads a single reference.
    for (std::string_view text :
         {"Gen", "Gen.0.1", "Gen.1.1.1", "Gen.1.x", "Gen..1", "Xyz.1.1", "Gen.1.1-Gen.1.2", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_osis_reference(text), std::nullopt);
    }
}

TEST(NormaliseTarget, GivesReferenceTextsThatStoredMarkupAccepts) {
    struct Case {
        std::string_view target;
        std::optional<std::string> normalised;
    };
    // A dotted range within one chapter is shortened to its two verses, so Gen.1.1-Gen.1.5 becomes
    // GEN 1:1-5. Equal ends are kept as a range, 3-3, instead of being folded into one verse.
    // Targets that are not dotted, such as Ps 23, are read as ordinary references and rewritten
    // with the book code.
    Case const cases[] = {
        {"Gen.1", "GEN 1"},
        {"Gen.1.1", "GEN 1:1"},
        {"PrAzar.1.1", "S3Y 1:1"},
        {"Gen.1.1-Gen.1.5", "GEN 1:1-5"},
        {"Gen.1.3-Gen.1.3", "GEN 1:3-3"},
        // OSIS ranges backwards or across chapters and books are dropped.
        {"Gen.1.5-Gen.1.1", std::nullopt},
        {"Gen.1.1-Gen.2.5", std::nullopt},
        {"Gen.1.1-Exod.1.5", std::nullopt},
        // "Jud" with a space is Judges; spelled out, Jude stays Jude.
        {"Jud 5:1", "JDG 5:1"},
        {"Jude 1:3", "JUD 1:3"},
        {"John 3:16-18", "JHN 3:16-18"},
        {"Ps 23", "PSA 23"},
        {"not a reference", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(normalise_target(c.target), c.normalised);
    }
}

}  // namespace
}  // namespace tamsel::sword
