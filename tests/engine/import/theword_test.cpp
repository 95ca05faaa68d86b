/*
 * Checks the import of theWord modules in two shapes: text Bibles, where a verse is known by its
 * line position alone, and SQLite databases that hold a commentary or a dictionary. The fixture's
 * helpers write a module, import it and return the content with an error string that is empty on
 * success, so the tests check the error before they look at the content. Compressed entries are
 * made with zlib here, which means the import has to inflate real streams.
 */
#include <zlib.h>

#include <fstream>

#include "engine/import/import_source.h"
#include "engine/library/module_writer.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using import::read_import_source;

// Verse lines in a whole Bible and in a New Testament. The Old Testament file below has the
// difference, 31102 - 7957 = 23145.
constexpr std::size_t ont_lines = 31102;
constexpr std::size_t nt_lines = 7957;

class Theword : public ImportTest {
  protected:
    // A text module: `verses` verse lines (line n holds "v" and n) and then `tail`.
    std::pair<ModuleContent, std::string> text_module(std::string const& name, std::size_t verses,
                                                      std::string const& tail,
                                                      std::string first = "v1") {
        std::string text = first + "\n";
        for (std::size_t line = 2; line <= verses; ++line)
            text += "v" + std::to_string(line) + "\n";
        text += tail;
        return imported(write(name, text), "t");
    }
    // The counter gives every database its own name, module0.twm, module1.twm and so on, so the
    // tables of one case can't meet those of the next within a test.
    std::pair<ModuleContent, std::string> twm(std::string const& sql) {
        return imported(ImportTest::database("module" + std::to_string(m_count++) + ".twm", sql),
                        "t");
    }
    int m_count = 0;
};

TEST_F(Theword, ReadsTextBiblesInTheirFixedOrder) {
    // The information lines follow the last verse line. The tail shows what is passed over (a
    // blank line, a comment, a line with an empty key), that encryption=0 leaves the module open,
    // and that a backslash at the line end joins the next line with a line feed in between.
    auto const [content, error] =
        text_module("bible.ont", ont_lines,
                    "\n# comment\ndescription=My Bible\nshort.title=MB\nlang=en\nabout=Line one\\\n"
                    "second line\n=ignored\nencryption=0\n",
                    "\xEF\xBB\xBFIn the <FI>beginning<Fi>");
    ASSERT_EQ(error, "");
    ASSERT_EQ(content.verses.size(), ont_lines);
    EXPECT_EQ(content.verses.front().reference, VerseRef("GEN", 1, 1));
    EXPECT_EQ(content.verses.front().markup, "In the <i>beginning</i>");
    EXPECT_EQ(content.verses.back().reference, VerseRef("REV", 22, 21));
    EXPECT_EQ(content.metadata.title, "My Bible");
    EXPECT_EQ(content.metadata.short_name, "MB");
    EXPECT_EQ(content.metadata.language, "en");
    EXPECT_EQ(content.metadata.licence, "Line one\nsecond line");
    EXPECT_EQ(content.metadata.source, "bible.ont (theWord)");
    // 3 John 1 has 14 lines and Revelation 12 has 17.
    auto const find = [&](VerseRef const& reference) {
        // Tells whether a verse was read, not where it stands.
        return std::ranges::find_if(content.verses, [&](auto const& verse) {
                   return verse.reference == reference;
               }) != content.verses.end();
    };
    // As position alone names a verse, one verse too many in the numbering would shift every
    // reference after it. Here the line after 3 John 1:14 must already be Jude 1:1.
    EXPECT_TRUE(find(VerseRef("3JN", 1, 14)));
    EXPECT_FALSE(find(VerseRef("3JN", 1, 15)));
    EXPECT_FALSE(find(VerseRef("REV", 12, 18)));
    EXPECT_TRUE(find(VerseRef("JUD", 1, 1)));
    // The whole Bible also goes through the module writer, so content that the writer refuses
    // fails here.
    EXPECT_TRUE(write_module(m_root / "out", content));

    // The file extension, in capitals or not, selects which books the lines stand for; the same
    // first line is Genesis 1:1 in an .ont file and Matthew 1:1 here.
    auto const nt = text_module("x.NT", nt_lines, "");
    ASSERT_EQ(nt.second, "");
    EXPECT_EQ(nt.first.verses.front().reference, VerseRef("MAT", 1, 1));
    auto const ot = text_module("x.ot", 23145, "");
    ASSERT_EQ(ot.second, "");
    EXPECT_EQ(ot.first.verses.back().reference.book, "MAL");
    EXPECT_EQ(ot.first.verses.back().reference.chapter, 4u);  // Malachi 4 in this numbering
}

TEST_F(Theword, RefusesIncompleteLockedAndBadTextModules) {
    struct Case {
        std::size_t verses;
        std::string tail, first, message;
    };
    // The lock value is trimmed before it is judged, and an empty one counts as open, which makes
    // the last row a success. The setting locks the module even when it stands on the first verse
    // line. A backslash on the final line is refused because no line follows to complete it.
    Case const cases[] = {
        {ont_lines - 1, "", "v1", "Incomplete theWord Bible: missing verse lines"},
        {ont_lines, "encryption=1\n", "v1", "Locked, not opened"},
        {ont_lines, "encryption= 1 \n", "v1", "Locked, not opened"},
        {ont_lines, "", "encryption=x", "Locked, not opened"},
        {ont_lines, "no equals sign\n", "v1", "Invalid theWord information line"},
        {ont_lines, "about=open\\\n", "v1", "Unfinished theWord information line"},
        {ont_lines, "encryption=\n", "v1", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(text_module("b.ont", c.verses, c.tail, c.first).second, c.message);
    }
    // The number of lines is right, so the count check passes, but not one of them holds text.
    // text_module can't build this, as it fills its lines.
    std::string const empty_lines(ont_lines, '\n');
    EXPECT_EQ(error_of(read_import_source(write("empty.ont", empty_lines), "t", false)),
              "No verses in theWord Bible");
}

// Returns the text as a zlib stream in the form of an SQL blob literal, two hex digits for each
// byte, ready to be pasted into an INSERT.
std::string compressed(std::string_view text) {
    // compressBound gives the worst-case size. compress reads size as the room available and
    // overwrites it with the length used, which is why the string is cut afterwards.
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<Bytef const*>(text.data()), text.size());
    out.resize(size);
    std::string hex;
    // Two digits and the terminating zero.
    char digits[3];
    // The bytes must be unsigned: as a negative char, 0x9C would be widened to FFFFFF9C and cut to
    // "FF" by the buffer size.
    for (unsigned char c : out) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        hex += digits;
    }
    return "x'" + hex + "'";
}

TEST_F(Theword, ReadsCommentariesAndDictionaries) {
    // Setting names are matched without regard to case: "Title" and "COMPRESSED" work here as
    // "compressed" does further down. The about text is RTF and must come out as plain text.
    std::string const config =
        "CREATE TABLE config(name, value);"
        "INSERT INTO config VALUES('Title','Notes'),('abbrev','N'),"
        "('lang','de'),('about','{\\rtf1 Free {\\b to use}}'),"
        "('COMPRESSED',1);"
        "CREATE TABLE content(topic_id, data);";
    // Book 43 counted from Genesis as 1 is John, so the row means John 3:16-17. The bible_refs
    // table marks a commentary, where a topics table marks a dictionary.
    auto const [commentary, error] =
        twm(config +
            "CREATE TABLE bible_refs(topic_id, bi, ci, fvi, tvi);"
            "INSERT INTO bible_refs VALUES(1,43,3,16,17);INSERT INTO content VALUES(1," +
            compressed("<p>For God <b>so</b></p>") + ");");
    ASSERT_EQ(error, "");
    EXPECT_EQ(commentary.metadata.kind, "commentary");
    EXPECT_EQ(commentary.metadata.title, "Notes");
    EXPECT_EQ(commentary.metadata.licence, "Free to use");
    ASSERT_EQ(commentary.commentary.size(), 1u);
    EXPECT_EQ(commentary.commentary[0].start, VerseRef("JHN", 3, 16));
    EXPECT_EQ(commentary.commentary[0].markup, "<p>For God <b>so</b></p>");

    // rel_order decides the order, not the id: "Ägypten" has id 2 but order 1 and comes first. In
    // the other entry the first raised 1 turns into a note element, while the "Footnote:" label
    // and the repeated 1 leave no text.
    auto const dictionary =
        twm("CREATE TABLE config(name, value); CREATE TABLE content(topic_id, data);"
            "CREATE TABLE topics(id, subject, rel_order);"
            "INSERT INTO topics VALUES(1,'Zeal',2),(2,'Ägypten',1);"
            "INSERT INTO content VALUES(1,'{\\rtf1 z{\\super 1} Footnote:{\\super 1}n}'),"
            "(2,'<i>E</i>');");
    ASSERT_EQ(dictionary.second, "");
    EXPECT_EQ(dictionary.first.metadata.kind, "dictionary");
    ASSERT_EQ(dictionary.first.entries.size(), 2u);
    EXPECT_EQ(dictionary.first.entries[0].sort_key, "ägypten");
    EXPECT_EQ(dictionary.first.entries[1].markup, "z<note marker=\"1\" kind=\"footnote\"/> n");
}

TEST_F(Theword, RefusesLockedAndBadDatabaseModules) {
    struct Case {
        std::string sql, message;
    };
    std::string const tables =
        "CREATE TABLE content(topic_id, data);"
        "CREATE TABLE topics(id, subject, rel_order);";
    // The first three modules have no entries either, yet they report the lock, so the lock is
    // checked before the content. In x'C328' the byte C3 wants a continuation byte and 28 is none.
    // The range row runs from verse 5 to verse 3. The last row passes on SQLite's own message.
    Case const cases[] = {
        {"CREATE TABLE config(name, value); INSERT INTO config VALUES('secure','1');" + tables,
         "Locked, not opened"},
        {"CREATE TABLE config(name, value); INSERT INTO config VALUES('encryption','yes');" +
             tables,
         "Locked, not opened"},
        {"CREATE TABLE config(name, value); CREATE TABLE Sqliteplus_License(a);" + tables,
         "Locked, not opened"},
        {"CREATE TABLE config(name, value); INSERT INTO config VALUES('compressed','1');" + tables +
             "INSERT INTO topics VALUES(1,'a',1); INSERT INTO content VALUES(1,'plain');",
         "Could not read compressed theWord entry: incorrect header check"},
        {"CREATE TABLE config(name, value);" + tables +
             "INSERT INTO topics VALUES(1,'a',1); INSERT INTO content VALUES(1,x'C328');",
         "theWord entry is not Unicode text: invalid utf-8 sequence from index 0"},
        {"CREATE TABLE config(name, value);" + tables, "No reading entries in theWord module"},
        {"CREATE TABLE config(name, value); CREATE TABLE content(topic_id, data);"
         "CREATE TABLE bible_refs(topic_id, bi, ci, fvi, tvi);"
         "INSERT INTO bible_refs VALUES(1,1,1,5,3); INSERT INTO content VALUES(1,'x');",
         "Reversed theWord commentary range"},
        {tables, "no such table: config"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(twm(c.sql).second, c.message);
    }
    // The limit applies to the inflated size: 16,000,001 equal letters compress to a tiny fraction
    // of that, so the stored blob itself is small.
    std::string const big(16'000'001, 'a');
    std::string const bomb =
        "CREATE TABLE config(name, value); INSERT INTO config VALUES("
        "'compressed','1');" +
        tables +
        "INSERT INTO topics VALUES(1,'a',1); INSERT INTO content "
        "VALUES(1," +
        compressed(big) + ");";
    EXPECT_EQ(twm(bomb).second, "theWord entry is too large");
}

}  // namespace
}  // namespace tamsel::testing
