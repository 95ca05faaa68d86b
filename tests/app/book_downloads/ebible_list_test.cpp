/*
 * Checks the CSV reader by itself and then the eBible catalogue built on it. The reader turns text
 * into a header and rows of equal width or fails with the line number; the catalogue maps rows to
 * entries by column and leaves out those that may not be offered. A row that is unsuitable is
 * skipped, while a row that is malformed fails the whole list.
 */
#include "app/book_downloads/catalog/ebible_list.h"

#include <gtest/gtest.h>

#include "app/book_downloads/catalog/csv_reader.h"
#include "platform/files.h"

namespace tamsel::testing {
namespace {

using namespace book_downloads;

constexpr std::string_view site = "https://bibles.example";
// Eight columns. The rows in the tests below follow this order, and a row with another number of
// fields is an error.
constexpr std::string_view header =
    "translationId,title,languageCode,Copyright,downloadable,Redistributable,textDirection,"
    "UpdateDate\n";

TEST(CsvReader, ReadsQuotedFieldsAndBothLineEnds) {
    // One text for several rules: a comma and a line break inside quotes belong to the field, a
    // doubled quote stands for one, and a comma at the end of a row gives an empty last field. The
    // blank line is skipped, and the last row counts although no line break ends it.
    auto table = read_csv("a,\"b,c\",\"say \"\"hi\"\"\"\r\n1,\"two\nlines\",\r\n\n3,4,5");
    ASSERT_TRUE(table) << table.error().render();
    EXPECT_EQ(table->header, (std::vector<std::string>{"a", "b,c", "say \"hi\""}));
    ASSERT_EQ(table->rows.size(), 2u);
    EXPECT_EQ(table->rows[0], (std::vector<std::string>{"1", "two\nlines", ""}));
    EXPECT_EQ(table->rows[1], (std::vector<std::string>{"3", "4", "5"}));
}

TEST(CsvReader, RefusesBrokenRowsWithTheirLine) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    Case const cases[] = {
        {"a,b\n1\n", "CSV line 2 has 1 fields, but the header has 2"},
        {"a,b\n1,2,3\n", "CSV line 2 has 3 fields, but the header has 2"},
        {"a,b\n\"1,2\n", "CSV line 2 opens a quoted field that never closes"},
        {"a,b\n\"1\"x,2\n", "CSV line 2 has text after the closing quote of a field"},
        {"a,b\n1\"2,3\n", "CSV line 2 has a quote inside a field that does not begin with one"},
        {"a,b\n\xFF,2\n", "CSV line 2 is not valid UTF-8"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto table = read_csv(c.text);
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().render(), c.message);
    }
}

TEST(EbibleList, OffersTheFreeTranslationsOfTheRealList) {
    auto body = platform::read_file(TAMSEL_SHARED_DATA "/samples/ebible/translations-excerpt.csv");
    ASSERT_TRUE(body);
    auto entries = parse_ebible_catalogue(*body, site);
    ASSERT_TRUE(entries) << entries.error().render();
    // 22 rows; the four not downloadable or not redistributable stay out.
    ASSERT_EQ(entries->size(), 18u);
    auto const& web = entries->at(13);
    EXPECT_EQ(web.id, "ebible-eng-web");
    EXPECT_EQ(web.language, "eng");
    EXPECT_EQ(web.version, "2024-07-13");
    EXPECT_EQ(web.url, "https://bibles.example/Scriptures/eng-web_usfm.zip");
    EXPECT_TRUE(web.licence.ends_with(
        "\neBible.org catalogue: downloadable and redistributable. Full terms are retained from "
        "the archive."));
    // The id is lowered, while source_id keeps the spelling of the source, which the download
    // address also needs.
    EXPECT_EQ(entries->at(8).id, "ebible-acfnt");
    EXPECT_EQ(entries->at(8).source_id, "acfNT");
}

TEST(EbibleList, QualifiesRowsByTheirColumns) {
    std::string body = std::string("\xEF\xBB\xBF") + std::string(header) +
                       "eng-web,World English Bible,eng,Public domain,TRUE,True,rtl,2024-01-01\n"
                       "ENG_kjv,King James,eng,Public domain,true,true,RTL,\n"
                       "eng kjv,Space,eng,c,true,true,ltr,\n"
                       "eng.kjv,Dot,eng,c,true,true,ltr,\n"
                       ",Empty,eng,c,true,true,ltr,\n"
                       "yes,Yes,eng,c,yes,true,ltr,\n"
                       "one,One,eng,c,true,1,ltr,\n"
                       "blankright,Blank,eng,   ,true,true,ltr,\n"
                       "none,None,eng,c,,true,ltr,\n"
                       "eng-WEB,Repeat,eng,c,true,true,ltr,\n";
    auto entries = parse_ebible_catalogue(body, site);
    ASSERT_TRUE(entries) << entries.error().render();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ(entries->at(0).id, "ebible-eng-web");
    EXPECT_EQ(entries->at(0).direction, "rtl");
    EXPECT_EQ(entries->at(0).kind, "bible");
    EXPECT_EQ(entries->at(0).source, "eBible.org");
    EXPECT_EQ(entries->at(0).size, std::nullopt);
    EXPECT_EQ(entries->at(0).size_note, "Size not supplied by source");
    EXPECT_EQ(entries->at(1).id, "ebible-eng_kjv");
    EXPECT_EQ(entries->at(1).source_id, "ENG_kjv");
    EXPECT_EQ(entries->at(1).url, "https://bibles.example/Scriptures/ENG_kjv_usfm.zip");
    // The row says "RTL", and only the lower-case "rtl" is taken as right to left.
    EXPECT_EQ(entries->at(1).direction, "ltr");
    EXPECT_EQ(entries->at(1).licence,
              "Public domain\neBible.org catalogue: downloadable and redistributable. Full terms "
              "are retained from the archive.");
    // Both spellings of one id pass here; the list's deduplication keeps the first.
    EXPECT_EQ(entries->at(2).id, "ebible-eng-web");
}

TEST(EbibleList, FailsOnAChangedHeaderAShortRowOrNoFreeBook) {
    struct Case {
        std::string body;
        std::string message;
    };
    Case const cases[] = {
        {"", "eBible.org changed its translation list"},
        {"translationid,title,languageCode,Copyright,downloadable,Redistributable\n",
         "eBible.org changed its translation list"},
        {std::string(header) + "a,A,eng,c,true,true,ltr,x\nb,B,eng,c,true,true,ltr\n",
         "CSV line 3 has 7 fields, but the header has 8"},
        {std::string(header) + "a,A,eng,c,false,true,ltr,x\n",
         "eBible.org changed its list, or no free books were found"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        auto entries = parse_ebible_catalogue(c.body, site);
        ASSERT_FALSE(entries);
        EXPECT_EQ(entries.error().render(), c.message);
    }
}

}  // namespace
}  // namespace tamsel::testing
