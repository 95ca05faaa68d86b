/*
 * Checks how e-Sword sources become module content, from the splitting of footnotes in rich text
 * up to whole databases. The database tests pass SQL to the esword helper, which makes a SQLite
 * file, hands it to the import entry and gives back the content with an empty error, or a prepared
 * content with the rendered error. Tests that index verses or entries first assert that the import
 * succeeded, since a prepared content has nothing to index. The later tests build a fifty-chapter
 * Jubilees source in code and follow its repairs and warnings into the result.
 */
#include "engine/import/esword_readings.h"
#include "engine/import/import_source.h"
#include "engine/import/rich_source.h"
#include "engine/library/module_writer.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using namespace import;

class Esword : public ImportTest {
  protected:
    // The counter gives a new file name per call, so module0.bblx is followed by module1.bblx
    // within one test. Googletest builds a new fixture object for each test, which starts the
    // count at 0 again; the expected source text "module0.bblx (e-Sword)" relies on that. The id
    // is fixed to "e", so these tests do not cover ids taken from the file name.
    std::pair<ModuleContent, std::string> esword(std::string const& sql, bool as_bible = false,
                                                 std::string const& extension = ".bblx") {
        return imported(database("module" + std::to_string(m_count++) + extension, sql), "e",
                        as_bible);
    }
    int m_count = 0;
};

// The declared TEXT type matters: SQLite turns a number stored in Scripture into text but leaves a
// BLOB as a BLOB, which one of the locked-file cases needs.
constexpr char const* bible_table =
    "CREATE TABLE Bible(Book INT, Chapter INT, Verse INT, Scripture TEXT);";

TEST(RichSource, SeparatesFootnotesFromTheRunningText) {
    auto const plain = rich_source_to_markup("{\\rtf1 In the {\\b beginning}}");
    EXPECT_EQ(plain.markup, "In the <b>beginning</b>");
    EXPECT_TRUE(plain.notes.empty());
    // The superscript 1 before "Footnote:" becomes a note element because a body with the same
    // marker follows the heading. The body marked 2 has no call in the running text and is still
    // returned as a note.
    auto const noted = rich_source_to_markup(
        "{\\rtf1 word{\\super 1} more Footnote: {\\super 1} First.{\\super 2}Second}");
    EXPECT_EQ(noted.markup, "word<note marker=\"1\" kind=\"footnote\"/> more ");
    EXPECT_EQ(noted.notes,
              (std::vector<VerseNote>{{"1", "footnote", " First."}, {"2", "footnote", "Second"}}));
    // Without a "Footnote:" heading a superscript is no note call, so its digit stays in the text
    // as "x2".
    auto const bare = rich_source_to_markup("{\\rtf1 x{\\super 2} y}");
    EXPECT_EQ(bare.markup, "x2 y");
    // With no superscript after the heading there is no marker to take, so the whole rest becomes
    // one note with marker "1".
    auto const unmarked = rich_source_to_markup("text Footnote: all of it");
    EXPECT_EQ(unmarked.notes, (std::vector<VerseNote>{{"1", "footnote", " all of it"}}));
    // A heading with nothing behind it still gives a note, with an empty text.
    EXPECT_EQ(rich_source_to_markup("end Footnote:").notes,
              (std::vector<VerseNote>{{"1", "footnote", ""}}));
    // This variant returns a single string: the note body "n" follows the running text in place of
    // going into a separate list.
    EXPECT_EQ(rich_text_with_notes("a{\\super 1} Footnote:{\\super 1}n"),
              "a<note marker=\"1\" kind=\"footnote\"/> n");
}

TEST_F(Esword, ReadsBiblesWithDetailsDuplicatesAndNotes) {
    // One row per rule: a verse with a note call and its body, three rows for Genesis 1:2, and
    // book number 67, whose text is the letter A followed by the byte FF, which is not valid
    // UTF-8. The CAST is what gets such bytes into a TEXT value.
    auto const [content, error] = esword(
        std::string(bible_table) +
        "CREATE TABLE Details(Description TEXT, Abbreviation TEXT, Comments TEXT, Version INT,"
        " RightToLeft INT);"
        "INSERT INTO Details VALUES('Also Called KJV','KJV','{\\rtf1 Public {\\b domain}}',3,1);"
        "INSERT INTO Bible VALUES(1,1,1,'{\\rtf1 In the beginning{\\super a} Footnote:{\\super a}"
        " Or first}'),(1,1,2,'one'),(1,1,2,'two'),(1,1,2,'three'),(67,1,1,CAST(x'41FF' AS TEXT));");
    ASSERT_EQ(error, "");
    EXPECT_EQ(content.metadata.title, "KJV");
    EXPECT_EQ(content.metadata.licence, "Public domain");
    EXPECT_EQ(content.metadata.content_version, "3");
    EXPECT_EQ(content.metadata.direction, "rtl");
    EXPECT_EQ(content.metadata.language, "en");
    EXPECT_EQ(content.metadata.versification, "eng");
    EXPECT_EQ(content.metadata.source, "module0.bblx (e-Sword)");
    // Five rows give five verses: index 0 is 1:1, indexes 1 to 3 are the three rows of 1:2, and
    // index 4 is the Tobit verse.
    ASSERT_EQ(content.verses.size(), 5u);
    EXPECT_EQ(content.verses[0].notes, (std::vector<VerseNote>{{"a", "footnote", " Or first"}}));
    // Duplicate rows are kept as lettered parts in row order: 'one' becomes 2a, 'two' 2b and
    // 'three' 2c.
    EXPECT_EQ(content.verses[1].reference, VerseRef("GEN", 1, 2, "a"));
    EXPECT_EQ(content.verses[3].reference, VerseRef("GEN", 1, 2, "c"));
    EXPECT_EQ(content.verses[3].markup, "three");
    EXPECT_EQ(content.verses[4].reference.book, "TOB");
    // The bad byte costs a warning that names the verse, not the import.
    EXPECT_EQ(content.warnings,
              std::vector<std::string>{"Source character decoding warning at TOB 1:1: invalid "
                                       "byte sequence retained as replacement character"});
}

TEST_F(Esword, RefusesLockedAndBadBibles) {
    struct Case {
        std::string sql, message;
    };
    // Copied into a std::string because two plain character pointers cannot be joined with +.
    std::string const bible = bible_table;
    // 27 rows for one verse are one more than the letters a to z can tell apart.
    std::string many;
    for (int count = 0; count < 27; ++count)
        many += "INSERT INTO Bible VALUES(1,1,1,'x');";
    // The second case expects no error: the licence table is matched with its letter case, so the
    // upper-case name does not lock the file. The table name bible in lower case is likewise not
    // taken for Bible. A single BLOB among the verses is enough to refuse the whole file, even
    // after a good text row. The NULL description is reported although the Bible table is empty
    // too, so the error from Details comes before the one about missing verses.
    Case const cases[] = {
        {"CREATE TABLE sqliteplus_license(a);" + bible + "INSERT INTO Bible VALUES(1,1,1,'x');",
         "Locked, not opened"},
        {"CREATE TABLE SQLITEPLUS_LICENSE(a);" + bible + "INSERT INTO Bible VALUES(1,1,1,'x');",
         ""},
        {bible + "INSERT INTO Bible VALUES(1,1,1,'x'),(1,1,2,CAST('y' AS BLOB));",
         "Locked, not opened"},
        {bible + many, "Too many duplicate verse rows"},
        {bible + "INSERT INTO Bible VALUES(0,1,1,'x');", "Invalid e-Sword book number"},
        {bible + "INSERT INTO Bible VALUES(93,1,1,'x');", "Unknown e-Sword book number"},
        {"CREATE TABLE bible(Book,Chapter,Verse,Scripture);",
         "Unsupported e-Sword content kind (no supported text table); file was not unlocked"},
        {"CREATE TABLE Details(Description TEXT);INSERT INTO Details VALUES(NULL);" + bible,
         "Invalid column type Null at index: 0, name: Description"},
        // Nothing to read is refused, not stored as a module that no pane offers.
        {bible, "No scripture verses in source file"},
        {"CREATE TABLE Details(Description TEXT);INSERT INTO Details VALUES('Empty');" + bible,
         "No scripture verses in source file"},
        {"CREATE TABLE Topics(Title TEXT, Notes TEXT);", "No entries in source file"},
        {"CREATE TABLE Dictionary(Topic TEXT, Definition TEXT);", "No entries in source file"},
        {"CREATE TABLE Lexicon(Topic TEXT, Definition TEXT);", "e-Sword lexicons are not imported"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(esword(c.sql).second, c.message);
    }
    // No table here is a known one, so the .lexi extension alone leads to this message; in the
    // case list above it was the Lexicon table in a .bblx file.
    EXPECT_EQ(esword("CREATE TABLE Other(a);", false, ".lexi").second,
              "e-Sword lexicons are not imported");
}

// HD editions store HTML: its tags are not words of the verse, and text in unknown tags stays.
TEST_F(Esword, ReadsHtmlTextsThroughTheHtmlConversion) {
    // The four rows separate markup from mere angle brackets. The first has real tags; the second
    // starts as rich text; in the third a space follows the bracket, and in the fourth a digit
    // does, so neither of the last two opens a tag.
    auto const [content, error] =
        esword(std::string(bible_table) +
               "INSERT INTO Bible VALUES(1,1,1,'<heb>בְּרֵאשׁ"
               "ִית</heb> <D>בָּרָא</D> "
               "<blu>God</blu> <b>bold</b>&amp;<hr>next'),"
               "(1,1,2,'{\\rtf1 a <b> b}'),(1,1,3,'a < b > c'),(1,1,4,'x<3 and y>2');"
               "CREATE TABLE Details(Description TEXT, Comments TEXT);"
               "INSERT INTO Details VALUES('HD','<p>Public <i>domain</i></p>');");
    ASSERT_EQ(error, "");
    ASSERT_EQ(content.verses.size(), 4u);
    // The tags heb, D and blu vanish while their words stay, b is kept, hr becomes a line break
    // and the escaped ampersand stays escaped.
    EXPECT_EQ(content.verses[0].markup,
              "בְּרֵאשִׁית "
              "בָּרָא God <b>bold</b>&amp;<br/>next");
    // Rich text keeps its angle brackets as text, and so does text with no tag in it.
    EXPECT_EQ(content.verses[1].markup, "a &lt;b&gt; b");
    EXPECT_EQ(content.verses[2].markup, "a &lt; b &gt; c");
    EXPECT_EQ(content.verses[3].markup, "x&lt;3 and y&gt;2");
    // The licence is plain text, so here even the known tag i is dropped.
    EXPECT_EQ(content.metadata.licence, "Public domain");
}

TEST_F(Esword, ReadsTopicsDictionariesAndTheirBibleChoice) {
    // The second row's text is the letter a followed by an invalid byte, and its title begins with
    // a letter outside ASCII to test the lower-casing of sort keys.
    std::string const topics =
        "CREATE TABLE Topics(Title TEXT, Notes TEXT);"
        "INSERT INTO Topics VALUES('Beta','{\\rtf1 b}'),('Ärger',"
        "CAST(x'61FF' AS TEXT));";
    // The file also has a Dictionary table; the topics must win over it.
    auto const [content, error] = esword(topics + "CREATE TABLE Dictionary(Topic, Definition);");
    ASSERT_EQ(error, "");
    EXPECT_EQ(content.metadata.kind, "topics");
    ASSERT_EQ(content.entries.size(), 2u);
    EXPECT_EQ(content.entries[0].key, "Beta");
    EXPECT_EQ(content.entries[0].sort_key, "beta");
    EXPECT_EQ(content.entries[1].sort_key, "ärger");
    // The three escaped bytes are U+FFFD, the replacement character, in UTF-8.
    EXPECT_EQ(content.entries[1].markup, "a\xEF\xBF\xBD");
    EXPECT_EQ(content.warnings.size(), 1u);  // the invalid byte is replaced, not fatal

    // Asking for a Bible does not turn ordinary topics into one: they become a book without an
    // error. A dictionary refuses the same request.
    EXPECT_EQ(esword(topics, true).first.metadata.kind, "book");
    EXPECT_EQ(esword("CREATE TABLE Dictionary(Topic TEXT, Definition TEXT);"
                     "INSERT INTO Dictionary VALUES('a','b');",
                     true)
                  .second,
              "--as-bible applies only to scripture topics");
    struct Case {
        std::string value, message;
    };
    // Notes has no declared type in this table, so SQLite keeps 5 as an integer. A TEXT column
    // would store it as '5' and the case would no longer reach the invalid-value message.
    for (auto const& c : {Case{"NULL", "Source entry x has no text"},
                          Case{"5", "Source entry x has an invalid text value"},
                          Case{"CAST('t' AS BLOB)", "Locked, not opened"}}) {
        EXPECT_EQ(esword("CREATE TABLE Topics(Title, Notes); INSERT INTO Topics VALUES('x'," +
                         c.value + ");")
                      .second,
                  c.message);
    }
}

TEST_F(Esword, ReadsDevotionalsMapsAndHarmonies) {
    // The empty Bible table must not decide the kind, or the import would fail for want of verses.
    // The rows are inserted from December back to January to show that the reader orders them by
    // date.
    auto const devotional = esword(
        "CREATE TABLE Devotional(Month INT, Day INT, Devotion TEXT);" + std::string(bible_table) +
        "INSERT INTO Devotional VALUES(12,31,'end'),(2,29,'{\\rtf1 leap}'),(1,1,'start');");
    ASSERT_EQ(devotional.second, "");
    EXPECT_EQ(devotional.first.metadata.kind, "devotional");
    ASSERT_EQ(devotional.first.entries.size(), 3u);
    EXPECT_EQ(devotional.first.entries[0].key, "01-01");
    // February 29 is a valid key because a devotional date carries no year; February 30 is refused
    // below.
    EXPECT_EQ(devotional.first.entries[1].key, "02-29");
    EXPECT_EQ(devotional.first.entries[1].markup, "leap");
    // The sort key is the position in date order, counted from 0 and padded to nine digits, so
    // that comparing the keys as text keeps the order: the third entry has 2.
    EXPECT_EQ(devotional.first.entries[2].sort_key, "000000002");
    // A day past the longest February, a month past 12, and a zero in either place.
    for (auto const* date : {"2,30", "13,1", "0,1", "1,0"}) {
        SCOPED_TRACE(date);
        EXPECT_EQ(esword("CREATE TABLE DEVOTIONAL(Month, Day, Devotion);"
                         "INSERT INTO DEVOTIONAL VALUES(" +
                         std::string(date) + ",'x');")
                      .second,
                  "Invalid devotional date");
    }
    EXPECT_EQ(esword("CREATE TABLE Devotional(Month, Day, Devotion);").second,
              "No reading entries in source");

    // A one-pixel GIF.
    std::string const gif =
        "x'47494638396101000100800000000000FFFFFF21F90401000000002C000000"
        "00010001000002024401003B'";
    // The NULL in Details is allowed and gives an entry with empty markup, unlike a NULL in the
    // Notes of a topic.
    auto const map = esword(
        "CREATE TABLE Graphics(Title TEXT, Details TEXT, Picture BLOB);"
        "INSERT INTO Graphics VALUES('Jerusalem',NULL," +
        gif + ");");
    ASSERT_EQ(map.second, "");
    EXPECT_EQ(map.first.metadata.kind, "map");
    ASSERT_EQ(map.first.resources.size(), 1u);
    EXPECT_EQ(map.first.resources[0].key, "1 · Jerusalem");
    // The eight characters R0lGODlh are the base64 form of the six bytes GIF89a that open the
    // picture, so the type was recognised and the data starts unchanged.
    EXPECT_TRUE(map.first.resources[0].picture->starts_with("data:image/gif;base64,R0lGODlh"));
    EXPECT_EQ(map.first.entries[0].markup, "");
    EXPECT_EQ(esword("CREATE TABLE Graphics(Title, Details, Picture);"
                     "INSERT INTO Graphics VALUES('a','b','text');")
                  .second,
              "Invalid column type Text at index: 2, name: Picture");
    // Two bytes are too few for the JPEG signature, which needs FF D8 FF. With the third byte the
    // type is known, and three bytes make exactly four base64 characters without padding.
    EXPECT_EQ(error_of(map_picture_data_uri("\xFF\xD8")), "Unsupported map picture format");
    EXPECT_EQ(*map_picture_data_uri("\xFF\xD8\xFF"), "data:image/jpeg;base64,/9j/");
    // A run of x is no known picture format either, so this message shows that the size is tested
    // before the format.
    EXPECT_EQ(error_of(map_picture_data_uri(std::string(20'000'001, 'x'))),
              "Map picture is too large");

    // The parts are inserted with number 2 first; the passages must come out by part number,
    // Matthew before Mark. The key carries the section's own ID, 12, though it is the sole
    // section.
    auto const harmony = esword(
        "CREATE TABLE Sections(ID INT, Title TEXT); CREATE TABLE Parts(Section, Part, Reference);"
        "INSERT INTO Sections VALUES(12,'Baptism');"
        "INSERT INTO Parts VALUES(12,2,'Mark 1:9'),(12,1,'Matthew 3:13');");
    ASSERT_EQ(harmony.second, "");
    EXPECT_EQ(harmony.first.metadata.kind, "harmony");
    EXPECT_EQ(harmony.first.resources[0].key, "12 · Baptism");
    EXPECT_EQ(harmony.first.resources[0].passages,
              (std::vector<std::string>{"Matthew 3:13", "Mark 1:9"}));
    ASSERT_TRUE(write_module(m_root / "out", harmony.first));
    // The reference cannot be read as a passage, so the import has to fail; the wording of the
    // error is left open.
    EXPECT_FALSE(esword("CREATE TABLE Sections(ID INT, Title TEXT); CREATE TABLE Parts(Section,"
                        " Part, Reference); INSERT INTO Sections VALUES(1,'x');"
                        "INSERT INTO Parts VALUES(1,1,'Nowhere 99');")
                     .second.empty());
}

// Reads a sample database from the shared data folder, so it needs that folder in place. With no
// id given, the id comes from the file name: underscores and brackets turn into hyphens, and the
// one at the end is dropped.
TEST_F(Esword, RealWycliffeNewTestamentImportsAndWrites) {
    auto const path =
        fs::path(TAMSEL_SHARED_DATA) / "samples" / "esword" / "Wycliffe_New_Testament(1385).bblx";
    auto const content = read_import_source(path, std::nullopt, false);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->verses.size(), 7937u);
    EXPECT_EQ(content->books.front().first, "MAT");
    EXPECT_EQ(content->metadata.id, "wycliffe-new-testament-1385");
    ASSERT_TRUE(write_module(m_root, *content));
}

}  // namespace
}  // namespace tamsel::testing

namespace tamsel::testing {
namespace {

// Takes the largest value that still fits until nothing is left. The pairs 40, 9 and 4 must stand
// before the smaller values: 44 gives "xl" then "iv", where without them it would be "xxxxiiii".
// The table ends at 50, the last chapter, so numbers from 90 up would not come out in the usual
// form; 0 gives an empty string.
std::string roman(int number) {
    static std::pair<int, char const*> const values[] = {
        {50, "l"}, {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
    std::string text;
    for (auto const& [value, letters] : values) {
        while (number >= value) {
            text += letters;
            number -= value;
        }
    }
    return text;
}

// Builds an RTF hyperlink field whose target joins kind and number: "fn" and 147 give the target
// fn_147 shown as 147. The source text uses "fn" where a note is called and "fr" in front of its
// body.
std::string field(std::string_view kind, int number) {
    return "{\\field{\\*\\fldinst HYPERLINK \"" + std::string(kind) + "_" + std::to_string(number) +
           "\"}{\\fldrslt " + std::to_string(number) + "}}";
}

// One section per chapter, three verses each (chapter 3 has 23, its last printed as 32),
// footnote 1 in chapter 1 with its body listed in the last topic, footnote 147 in chapter 2
// where verse 6's number was lost, and footnote 9 without a body.
std::string jubilees_topics(bool numeral_late = false) {
    // The front topic looks like a section of chapter 1, with range and numeral, but the first
    // expected verse comes from topic 12-Chapter, so its text must stay out.
    std::string sql =
        "CREATE TABLE Details(Description TEXT, Abbreviation TEXT);"
        "INSERT INTO Details VALUES('The Book of Jubilees','Jub');"
        "CREATE TABLE Topics(Title TEXT, Notes TEXT);"
        "INSERT INTO Topics VALUES('05-Front','{\\rtf1 (i. 1-3) I. Not scripture}');";
    for (int chapter = 1; chapter <= 50; ++chapter) {
        int const last = chapter == 3 ? 23 : chapter == 2 ? 6 : 3;
        std::string body = "{\\rtf1 Section " + std::to_string(chapter) + " (" + roman(chapter) +
                           ". 1-" + std::to_string(last) + ") ";
        // With numeral_late, chapter 7 gives verse 2 before the numeral that marks verse 1. The
        // loop below then skips verse 2, which would otherwise appear twice.
        body += numeral_late && chapter == 7 ? "2 Second I. First " : "I. First";
        if (chapter == 1)
            body += field("fn", 1);
        if (chapter == 4)
            body += field("fn", 9);
        if (chapter == 2) {
            // Verse 6 has no number of its own, while the section heading promises 1-6; the call
            // of footnote 147 stands where the number should be.
            body += " 2 B 3 C 4 D 5 Fifth " + field("fn", 147) + " . Sixth";
        } else {
            for (int verse = 2; verse <= last; ++verse) {
                if (numeral_late && chapter == 7 && verse == 2)
                    continue;
                int const printed = chapter == 3 && verse == 23 ? 32 : verse;
                body += " " + std::to_string(printed) + " Verse" + std::to_string(verse) +
                        " p. 12 lower";
            }
        }
        if (chapter == 50)
            body += " Footnotes " + field("fr", 1) + " The first note. " + field("fr", 147) +
                    " Lost number.";
        body += "}";
        // Chapters 1 to 50 give titles 12-Chapter to 61-Chapter, ten characters and the closing
        // zero, which fit in 16.
        char title[16];
        std::snprintf(title, sizeof title, "%02d-Chapter", chapter + 11);
        // The text goes between SQL quotes without escaping, so nothing added to a body may
        // contain a single quote.
        sql += "INSERT INTO Topics VALUES('" + std::string(title) + "','" + body + "');";
    }
    return sql;
}

TEST_F(Esword, JubileesTopicsBecomeABibleWithRepairsAndWarnings) {
    auto const [content, error] = esword(jubilees_topics(), true);
    ASSERT_EQ(error, "");
    EXPECT_EQ(content.metadata.kind, "bible");
    EXPECT_EQ(content.books,
              (std::vector<std::pair<std::string, std::string>>{{"JUB", "Jubilees"}}));
    // 48 chapters of three verses, six in chapter 2 and 23 in chapter 3 make 173. Chapter 1 takes
    // indexes 0 to 2, chapter 2 takes 3 to 8, chapter 3 takes 9 to 31, and chapter 4 starts at 32.
    ASSERT_EQ(content.verses.size(), 48u * 3 + 6 + 23);
    auto const& first = content.verses[0];
    EXPECT_EQ(first.reference, VerseRef("JUB", 1, 1));
    EXPECT_EQ(first.headings, std::vector<std::string>{"12-Chapter"});
    EXPECT_EQ(first.markup, "First<note marker=\"1\" kind=\"footnote\"/> ");
    EXPECT_EQ(first.notes, (std::vector<VerseNote>{{"1", "footnote", "The first note."}}));
    EXPECT_EQ(content.verses[1].markup, "Verse2 lower ");  // the page reference is gone
    // Chapter 2: the number 6 restored before footnote 147.
    EXPECT_EQ(content.verses[8].reference, VerseRef("JUB", 2, 6));
    // The footnote call has left verse 5, since the restored number goes in front of it.
    EXPECT_EQ(content.verses[7].markup, "Fifth ");
    EXPECT_EQ(content.verses[8].markup, "<note marker=\"147\" kind=\"footnote\"/> Sixth");
    EXPECT_EQ(content.verses[8].notes,
              (std::vector<VerseNote>{{"147", "footnote", "Lost number."}}));
    // Chapter 3 verse 23, printed as 32.
    EXPECT_EQ(content.verses[9 + 22].reference, VerseRef("JUB", 3, 23));
    // The list is compared whole, so the restored number of verse 6 must not add a warning. The
    // misprinted 32 is reported but the verse is stored as 23.
    EXPECT_EQ(content.warnings,
              (std::vector<std::string>{
                  "Source verse warning: JUB 3:23 is printed as 32; original retained in topic "
                  "14-Chapter",
                  "Source note warning: footnote 9 has no body in the supplied topics file "
                  "(15-Chapter)"}));
    // Footnote 9 is called in 4:1 without a body, so a fixed text stands in for it and the marker
    // still has its note.
    EXPECT_EQ(content.verses[32].notes,
              (std::vector<VerseNote>{{"9", "footnote", "[Source footnote text is missing]"}}));
    ASSERT_TRUE(write_module(m_root / "out", content));
}

TEST_F(Esword, JubileesVerseOneAfterANumberedVerseFailsCleanly) {
    // Chapter 7 lies in topic 18, as titles run 11 ahead of chapters.
    EXPECT_EQ(esword(jubilees_topics(true), true).second,
              "Cannot order the verses of topic 18-Chapter: verse 1 is marked after verse 2");
    // A well-formed single chapter is still refused: an incomplete Jubilees is not stored.
    EXPECT_EQ(esword("CREATE TABLE Details(Description TEXT); INSERT INTO Details VALUES("
                     "'Jubilees'); CREATE TABLE Topics(Title TEXT, Notes TEXT);"
                     "INSERT INTO Topics VALUES('12-x','{\\rtf1 (i. 1-2) I. One 2 Two}');",
                     true)
                  .second,
              "Jubilees extraction must cover all 50 chapters");
}

}  // namespace
}  // namespace tamsel::testing
