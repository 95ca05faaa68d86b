/*
 * Builds small SQLite files from SQL text and checks what the importer makes of them, from opening
 * a database up to whole MySword modules. One test tries SourceDatabase directly on locked files,
 * a missing file and odd column values. The MySword tests go through mysword(), which writes the
 * SQL to a file and imports it. It returns the content beside an error text that is empty on
 * success, so the tests of good modules assert the error before they read the content. The last
 * test copies a database in mid-transaction to get a file with its journal left over.
 */
#include <sqlite3.h>

#include "engine/import/import_source.h"
#include "engine/import/readers.h"
#include "engine/import/source_database.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using namespace import;

class SourceDatabases : public ImportTest {
  protected:
    // The file name is the same on each call, and it comes back in metadata.source as
    // "module.mybible (MySword)".
    std::pair<ModuleContent, std::string> mysword(std::string const& sql) {
        return imported(database("module.mybible", sql), "m");
    }
};

// An INT column in SQLite only prefers integers: text that is no number stays text. That is how
// '3a', '4-6' and '5-3' can be stored in Verse by the tests below and reach the reader unchanged.
constexpr char const* bible_table =
    "CREATE TABLE Bible(Book INT, Chapter INT, Verse INT, Scripture TEXT);";

TEST_F(SourceDatabases, RefusesLockedFilesAndReadsSourceText) {
    // The licence name marks a locked file whatever its letter case and whatever it names: here it
    // is a table in capitals, in the next check an index in mixed case.
    EXPECT_EQ(error_of(SourceDatabase::open(
                  database("a.db", "CREATE TABLE x(a); CREATE TABLE SQLITEPLUS_LICENSE(a);"))),
              "Locked, not opened");
    EXPECT_EQ(error_of(SourceDatabase::open(
                  database("b.db", "CREATE TABLE x(a); CREATE INDEX SqlitePlus_License ON x(a);"))),
              "Locked, not opened");
    EXPECT_FALSE(SourceDatabase::open(m_root / "missing.db"));
    // SQLite creates a missing file when it opens one with its default flags, so the failed open
    // must also leave nothing behind on disk.
    EXPECT_FALSE(fs::exists(m_root / "missing.db"));

    // Column v has no declared type, so SQLite converts nothing and each row keeps its own kind:
    // empty text, integer, blob, text with broken bytes, null and real. C3 starts a two-byte UTF-8
    // sequence, but 28 cannot continue it.
    auto db = SourceDatabase::open(
        database("c.db",
                 "CREATE TABLE t(v); INSERT INTO t VALUES (''),(5),(CAST('ok' AS BLOB)),"
                 "(CAST(x'C328' AS TEXT)),(NULL),(2.5);"));
    ASSERT_TRUE(db) << db.error().render();
    // The table was created as t and is asked for as T, so the lookup ignores case. An unknown
    // table gives an empty list, not an error.
    EXPECT_EQ(*db->table_columns("T"), std::vector<std::string>{"v"});
    EXPECT_TRUE(db->table_columns("none")->empty());
    auto rows = MUST(db->query("SELECT v FROM t ORDER BY rowid"));
    std::vector<std::string> outcomes;
    while (*rows.step()) {
        auto const text = rows.source_text_column(0);
        // The "text:" prefix keeps an empty string that was read well apart from an error.
        outcomes.push_back(text ? "text:" + *text : text.error().render());
    }
    // The outcomes follow the insert order. Only real text is accepted: 5, NULL and 2.5 count as
    // missing and are not turned into text, while a blob is taken as a sign of a locked file.
    EXPECT_EQ(outcomes, (std::vector<std::string>{
                            "text:", "Missing source text", "Locked, not opened",
                            "Source text is not valid Unicode: invalid utf-8 sequence from index 0",
                            "Missing source text", "Missing source text"}));
    // The query has a single column, so 1 is the first index past the end.
    EXPECT_EQ(error_of(rows.source_text_column(1)), "Invalid column index: 1");
}

// A view or a virtual table standing in for a table is refused when the file is opened, in
// every SQLite source; an endless view once filled the disk with sort files for good.
TEST_F(SourceDatabases, RefusesViewsAndVirtualTablesInEverySource) {
    // The recursive part has no WHERE or LIMIT, so reading such a view never ends. Creating it is
    // quick, because SQLite stores the definition without running it. Each case adds its own
    // column list after the final SELECT.
    std::string const endless =
        " AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT ";
    struct Case {
        char const* name;
        std::string sql;
        char const* message;
    };
    // The ORDER BY in the first case would make SQLite sort all rows before it gives the first
    // one. The second case has a proper Details table, so the refusal can only come from its Bible
    // view. In the last case SQLite's own schema lists a virtual table with the type "table", so a
    // look at that type alone would let it through.
    Case const cases[] = {
        {"endless.mybible",
         "CREATE VIEW Bible" + endless +
             "1 AS Book,1 AS Chapter,n AS Verse,'x' AS Scripture FROM r ORDER BY Verse DESC",
         "Source table Bible is not a table"},
        {"endless.bblx",
         "CREATE TABLE Details(Title TEXT); CREATE VIEW Bible" + endless +
             "1 AS Book,1 AS Chapter,n AS Verse,'x' AS Scripture FROM r",
         "Source table Bible is not a table"},
        {"endless.twm", "CREATE VIEW config" + endless + "'title' AS name,n AS value FROM r",
         "Source table config is not a table"},
        {"virtual.mybible", "CREATE VIRTUAL TABLE Bible USING fts5(Book,Chapter,Verse,Scripture)",
         "Source table Bible is not a table"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(read_import_source(database(c.name, c.sql), "m", false)), c.message);
    }
}

TEST(SourceTags, BookNumbersAndFormattingTags) {
    struct Case {
        std::uint64_t number;
        std::string_view outcome;
    };
    // The pairs sit on the edges of the number ranges: 1 to 39 run from GEN to MAL, 40 to 66 from
    // MAT to REV, and 67 to 92 from TOB to JUB. 0 and 93 are the nearest values outside.
    for (auto const& c : {Case{1, "GEN"}, Case{39, "MAL"}, Case{40, "MAT"}, Case{66, "REV"},
                          Case{67, "TOB"}, Case{92, "JUB"}, Case{0, "Unknown source book number"},
                          Case{93, "Unknown source book number"}}) {
        auto const code = book_code_for_number(c.number);
        EXPECT_EQ(code ? *code : code.error().render(), c.outcome);
    }
    struct Text {
        std::string_view source, markup;
    };
    // An opening tag is in capitals and its closing tag ends in a small letter, so the lower-case
    // fi opens nothing and the Fi after it has nothing to close. Unknown tags vanish, a span left
    // open keeps its text alone, and an existing entity is not escaped a second time though a bare
    // less-than sign is.
    Text const texts[] = {
        {"In the <FI>beginning<Fi>", "In the <i>beginning</i>"},
        {"<FR>I am<Fr> he", "<red>I am</red> he"},
        {"<FO>bold <FR>red<Fr><Fo>", "<b>bold <red>red</red></b>"},
        {"<fi>x<Fi>", "x"},
        {"a<CM>b<CL>c", "a<br/>b<br/>c"},
        {"God<XY12> said", "God said"},
        {"&amp;amp; 1 < 2", "&amp;amp; 1 &lt; 2"},
        {"<FO>a<FR>b<Fo>c<Fr>", "<b>ab</b>c"},  // a red span across bold keeps its text only
        {"<FR>open", "open"},
    };
    for (auto const& t : texts) {
        SCOPED_TRACE(t.source);
        EXPECT_EQ(theword_tags_to_markup(t.source), t.markup);
    }
}

TEST_F(SourceDatabases, MySwordBibleWithDetails) {
    // The row tells similar columns apart: Description is 'KJV', yet the title must come from
    // Title. RightToLeft alone decides the direction, since 'en' would not suggest it, and the
    // licence is Comments with its tags removed and its entity decoded.
    auto const [content, error] = mysword(
        std::string(bible_table) +
        "CREATE TABLE Details(Description TEXT, Title TEXT, Abbreviation TEXT, Language TEXT,"
        " RightToLeft INT, Comments TEXT, Encryption INT);"
        "INSERT INTO Details VALUES('KJV','King James','KJV','en',1,'<p>Public &amp; free</p>',0);"
        "INSERT INTO Bible VALUES(1,1,1,'In the <FI>beginning<Fi>'),(1,1,0,'Title'),"
        "(40,2,'3a','part'),(40,2,'4-6','range');");
    ASSERT_EQ(error, "");
    EXPECT_EQ(content.metadata.title, "King James");
    EXPECT_EQ(content.metadata.short_name, "KJV");
    EXPECT_EQ(content.metadata.language, "en");
    EXPECT_EQ(content.metadata.direction, "rtl");
    EXPECT_EQ(content.metadata.licence, "Public & free");
    EXPECT_EQ(content.metadata.source, "module.mybible (MySword)");
    EXPECT_EQ(content.metadata.kind, "bible");
    ASSERT_EQ(content.verses.size(), 4u);
    // Verse 0 was inserted after verse 1 but comes out first, so verses are ordered by reference
    // and not by row.
    EXPECT_EQ(content.verses[0].reference, VerseRef("GEN", 1, 0));
    EXPECT_EQ(content.verses[1].markup, "In the <i>beginning</i>");
    // '3a' splits into verse 3 and the part "a"; '4-6' below starts at 4 and keeps 6 as its end.
    EXPECT_EQ(content.verses[2].reference, VerseRef("MAT", 2, 3, "a"));
    EXPECT_EQ(content.verses[3].end_verse, 6u);
}

TEST_F(SourceDatabases, MySwordLockAndReferenceFaults) {
    struct Case {
        std::string sql, message;
    };
    // Encryption has no type here, so 0.0 stays a real number and '0' stays text. In an INT column
    // both would become the integer 0 and the cases below would no longer differ.
    std::string const details = "CREATE TABLE Details(Title TEXT, Encryption);";
    std::string const verse = "INSERT INTO Bible VALUES(1,1,1,'x');";
    // Of the Encryption values only '0' and NULL let the module open; a real zero counts as
    // locked. The later cases each break one thing in a module without Details: chapter 0, a range
    // that runs backwards, a book number past 92, a blob as verse text, empty tables, or no known
    // table at all.
    Case const cases[] = {
        {details + "INSERT INTO Details VALUES('T',1);" + bible_table + verse,
         "Locked, not opened"},
        {details + "INSERT INTO Details VALUES('T','yes');" + bible_table + verse,
         "Locked, not opened"},
        {details + "INSERT INTO Details VALUES('T',0.0);" + bible_table + verse,
         "Locked, not opened"},
        {details + "INSERT INTO Details VALUES('T','0');" + bible_table + verse, ""},
        {details + "INSERT INTO Details VALUES('T',NULL);" + bible_table + verse, ""},
        {std::string(bible_table) + "INSERT INTO Bible VALUES(1,0,1,'x');",
         "Invalid MySword reference"},
        {std::string(bible_table) + "INSERT INTO Bible VALUES(1,1,'5-3','x');",
         "Invalid MySword reference"},
        {std::string(bible_table) + "INSERT INTO Bible VALUES(93,1,1,'x');",
         "Unknown source book number"},
        {std::string(bible_table) + "INSERT INTO Bible VALUES(1,1,1,CAST('x' AS BLOB));",
         "Locked, not opened"},
        {bible_table, "No verses in MySword Bible"},
        {"CREATE TABLE Dictionary(Word TEXT, Data TEXT);", "No reading entries in MySword module"},
        {"CREATE TABLE Other(a);", "Unsupported MySword content tables"},
        {"CREATE TABLE Commentary(Book,Chapter,FromVerse,ToVerse,Data);"
         "INSERT INTO Commentary VALUES(1,1,5,3,'x');",
         "Reversed commentary range"},
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        // On the first pass there is no file yet; remove then just returns false.
        fs::remove(m_root / "module.mybible");
        EXPECT_EQ(mysword(c.sql).second, c.message) << index++;
    }
}

TEST_F(SourceDatabases, MySwordCommentariesDictionariesAndBooks) {
    auto const commentary = mysword(
        "CREATE TABLE Commentary(Book,Chapter,FromVerse,ToVerse,Data);"
        "INSERT INTO Commentary VALUES(43,3,16,18,'<b>Love</b>');" +
        std::string(bible_table));
    // A Bible table wins over a commentary table.
    EXPECT_EQ(commentary.second, "No verses in MySword Bible");
    fs::remove(m_root / "module.mybible");
    // This is the same commentary row without the Bible table, and now it is imported. Book 43 is
    // JHN, and the unknown x tag goes while its text stays.
    auto const notes = mysword(
        "CREATE TABLE Commentary(Book,Chapter,FromVerse,ToVerse,Data);"
        "INSERT INTO Commentary VALUES(43,3,16,18,'<b>Love</b> <x>kept</x>');");
    ASSERT_EQ(notes.second, "");
    EXPECT_EQ(notes.first.metadata.kind, "commentary");
    ASSERT_EQ(notes.first.commentary.size(), 1u);
    EXPECT_EQ(notes.first.commentary[0].start, VerseRef("JHN", 3, 16));
    EXPECT_EQ(notes.first.commentary[0].end, VerseRef("JHN", 3, 18));
    EXPECT_EQ(notes.first.commentary[0].markup, "<b>Love</b> kept");

    fs::remove(m_root / "module.mybible");
    auto const dictionary = mysword(
        "CREATE TABLE Dictionary(Word TEXT, Data TEXT);"
        "INSERT INTO Dictionary VALUES('c','3'),('a','1'),('b','2');");
    ASSERT_EQ(dictionary.second, "");
    EXPECT_EQ(dictionary.first.metadata.kind, "dictionary");
    ASSERT_EQ(dictionary.first.entries.size(), 3u);
    EXPECT_EQ(dictionary.first.entries[2].key, "c");
    // The sort key is the position counted from 0 and padded to nine digits, so that comparing
    // keys as text gives number order: c is third after sorting, hence 2.
    EXPECT_EQ(dictionary.first.entries[2].sort_key, "000000002");

    // A dropped block leaves a line break, so the words on either side stay apart.
    auto const ruled = mysword(
        "CREATE TABLE Dictionary(Word TEXT, Data TEXT);"
        "INSERT INTO Dictionary VALUES('H3968','(cooking-furnace)<hr>[Heb] GK: H3968<hr/>"
        "Derivation: <div>x</div><div>y</div>');");
    ASSERT_EQ(ruled.second, "");
    // Each hr and each div leaves one break in front of what follows it. The end of the first div
    // and the start of the second make one break together, and nothing is left after y.
    EXPECT_EQ(ruled.first.entries[0].markup,
              "(cooking-furnace)<br/>[Heb] GK: H3968<br/>Derivation: <br/>x<br/>y");

    fs::remove(m_root / "module.mybible");
    // relativeorder decides the order, so the row inserted last comes first.
    auto const journal = mysword(
        "CREATE TABLE journal(title TEXT, content TEXT, relativeorder);"
        "INSERT INTO journal VALUES('second','b',2),('first','a',1);");
    ASSERT_EQ(journal.second, "");
    EXPECT_EQ(journal.first.metadata.kind, "book");
    EXPECT_EQ(journal.first.entries[0].key, "first");
}

// A file whose program stopped in the middle of a write keeps its journal beside it; the
// read-only import cannot roll it back and says why, not that the database is read-only.
TEST_F(SourceDatabases, SaysWhenAFileWasLeftInTheMiddleOfAWrite) {
    // The 200 rows of 500 letters make about 100,000 bytes, far more than the single cached page
    // allowed below can hold.
    auto const original =
        database("open.mybible",
                 "CREATE TABLE Details(Title TEXT); INSERT INTO Details VALUES('T');"
                 "CREATE TABLE Dictionary(Word TEXT, Data TEXT);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200)"
                 " INSERT INTO Dictionary SELECT 'w'||i, printf('%.500c', 'x') FROM n;");
    auto const left = m_root / "left.mybible";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(original.c_str(), &db), SQLITE_OK);
        // A cache of one page makes the change reach the file before it is committed.
        ASSERT_EQ(
            sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN; UPDATE Dictionary SET Data='y'||Data",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        // The copies must be taken while the transaction is open: the file then holds changed
        // pages and the journal the old ones. SQLite finds a journal by the database name plus
        // "-journal", so the copy needs the matching name.
        fs::copy_file(original, left);
        fs::copy_file(original.string() + "-journal", left.string() + "-journal");
        // Closing rolls back the open transaction and removes the original's journal, so the
        // original imports without error at the end while the copy stays half written.
        sqlite3_close(db);
    }
    EXPECT_EQ(imported(left, "m").second,
              "The file was left in the middle of a write by its program (its -journal file "
              "lies beside it); open it once in that program, then import it again");
    EXPECT_EQ(imported(original, "m").second, "");
}

}  // namespace
}  // namespace tamsel::testing
