/*
 * Feeds small XML documents, built as strings, to the Zefania importer and compares the content,
 * warnings and error text that come back. bible() and genesis() wrap a fragment in its surrounding
 * elements, the fixture's read() writes the bytes to a file and runs import_zefania on it, and
 * parts() reduces the result to verse labels. An empty error from read() means that the import
 * succeeded. The last test leaves these helpers aside: it loads two sample files through
 * read_import_source and passes the content on to write_module.
 */
#include "engine/import/import_source.h"
#include "engine/import/readers.h"
#include "engine/import/zefania_import.h"
#include "engine/library/module_writer.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using import::import_zefania;

// The information block goes directly inside the root, ahead of the books. The biblename Named
// becomes the title when that block gives none.
std::string bible(std::string_view books, std::string_view information = "") {
    // The declaration takes 38 bytes and the newline one more, so the root element begins at byte
    // 39. The refusal table relies on this when it cuts the declaration off with substr(39) to put
    // a faulty one in front; a change to this prefix must change that number too.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XMLBIBLE biblename=\"Named\">" +
           std::string(information) + std::string(books) + "</XMLBIBLE>";
}

// The chapter number is passed as text so that a malformed one such as 1a can be written as well.
std::string genesis(std::string_view chapter_content, std::string_view number = "1") {
    return "<BIBLEBOOK bnumber=\"1\" bname=\"Genesis\"><CHAPTER cnumber=\"" + std::string(number) +
           "\">" + std::string(chapter_content) + "</CHAPTER></BIBLEBOOK>";
}

class Zefania : public ImportTest {
  protected:
    struct Read {
        ModuleContent content;
        std::string error;  // the cause under "could not import: <path>"
    };
    // Each call starts from newly prepared content, so no verses or warnings carry over from an
    // earlier call in the same test. On failure the causes are joined with a colon and a space,
    // and two causes a and b give "a: b".
    Read read(std::string_view bytes) {
        Read result{prepared_content("z"), {}};
        auto const path = write("bible.xml", bytes);
        auto const imported = import_zefania(path, result.content);
        if (!imported) {
            // A function that returns a value cannot use the ASSERT macros, so a wrong outer
            // message is recorded here and the causes are still collected.
            EXPECT_EQ(imported.error().message(), "could not import: " + path.string());
            auto const& causes = imported.error().causes();
            for (std::size_t index = 0; index < causes.size(); ++index)
                result.error += (index ? ": " : "") + causes[index];
        }
        return result;
    }
    // Verse 5 with part a becomes 5a. An empty part leaves the bare number, and the chapter is not
    // shown.
    std::vector<std::string> parts(Read const& read) {
        std::vector<std::string> list;
        for (auto const& verse : read.content.verses)
            list.push_back(std::to_string(verse.reference.verse) + verse.reference.part);
        return list;
    }
};

// The first caption names verse 2 by its vref and so passes over verse 1; the second names none
// and goes to the verse that follows it. Text lying between the elements of a chapter is dropped.
// The lower-case vers element shows that element names are matched without regard to case.
TEST_F(Zefania, ReadsVersesWithWordsStylesNotesAndCaptions) {
    auto const read_back = read(bible(
        genesis("<CAPTION vref=\"2\">Second <STYLE fs=\"bold\">one</STYLE></CAPTION>"
                "<CAPTION>First</CAPTION>stray text"
                "<VERS vnumber=\"1\"><gr str=\"strong:H7225 #1254 G3056 3056x\" rmac=\"N-NSM\">In"
                "</gr> <STYLE fs=\"divineName\">God</STYLE> <STYLE css=\"color:#FF0000\">said"
                "</STYLE><NOTE type=\"crossReference\">Jn 1:1<br/></NOTE> &amp; &#x1F600;"
                "<NOTE>  </NOTE><NOTE type=\"crossreference\">a <STYLE fs=\"bold\">b</STYLE>"
                "<NOTE>inner</NOTE></NOTE><DIV>kept</DIV><STYLE fs=\"underline\">u</STYLE>"
                "</VERS><vers vnumber=\"2\">Two<STYLE fs=\"italic\">open</STYLE></vers>"),
        "<INFORMATION><title> </title><title>The Title</title><language>en-US</language>"
        "<rights>CC</rights></INFORMATION>"));
    ASSERT_EQ(read_back.error, "");
    auto const& verses = read_back.content.verses;
    ASSERT_EQ(verses.size(), 2u);
    // The strong: prefix is removed, #1254 becomes H1254, and 3056x with its trailing letter is
    // left out. The blank note uses up no marker, so the note after it is number 2. DIV and the
    // underline style have no counterpart in the markup, and their text stays without tags. The
    // ampersand remains escaped, while the numeric reference turns into its character.
    EXPECT_EQ(verses[0].markup,
              "<w strong=\"H7225 H1254 G3056\" morph=\"N-NSM\">In</w> <sc>God</sc> "
              "<red>said</red><note marker=\"1\" kind=\"cross-reference\"/> &amp; 😀"
              "<note marker=\"2\" kind=\"footnote\"/>keptu");
    // The note type is compared with its case: crossReference gives a cross-reference,
    // crossreference falls back to a footnote. Inside a note the line break survives, bold is
    // reduced to its text, and a nested note runs into the outer one, hence "a binner".
    EXPECT_EQ(verses[0].notes, (std::vector<VerseNote>{{"1", "cross-reference", "Jn 1:1<br/>"},
                                                       {"2", "footnote", "a binner"}}));
    EXPECT_EQ(verses[0].headings, std::vector<std::string>{"First"});
    EXPECT_EQ(verses[1].headings, std::vector<std::string>{"Second <b>one</b>"});
    EXPECT_EQ(verses[1].markup, "Two<i>open</i>");
    // The blank title element is passed over, and the second one outranks the biblename of the
    // root.
    EXPECT_EQ(read_back.content.metadata.title, "The Title");
    EXPECT_EQ(read_back.content.metadata.language, "en-US");
    EXPECT_EQ(read_back.content.metadata.licence, "CC");
    EXPECT_EQ(read_back.content.metadata.source, "z (Zefania XML)");
    EXPECT_TRUE(read_back.content.warnings.empty());
}

// Rows that share a number within a chapter are lettered by their position among them, and a
// letter given by the source is kept. The first row therefore gets its a once a repeat follows; a
// number that occurs once keeps an empty part.
TEST_F(Zefania, LettersRepeatedVersesUpToTheTwentySixth) {
    auto const three = read(bible(genesis(
        "<VERS vnumber=\"5\">a</VERS><VERS vnumber=\"5\">b</VERS><VERS vnumber=\"5\">c</VERS>")));
    EXPECT_EQ(parts(three), (std::vector<std::string>{"5a", "5b", "5c"}));
    // The source's own a is the letter the first row would have received anyway, so the plain rows
    // continue with b and c.
    auto const lettered = read(bible(genesis(
        "<VERS vnumber=\"5a\">a</VERS><VERS vnumber=\"5\">b</VERS><VERS vnumber=\"5\">c</VERS>")));
    EXPECT_EQ(parts(lettered), (std::vector<std::string>{"5a", "5b", "5c"}));
    // The first row keeps its b, and the plain row after it, being second, is due b as well. The
    // clash is refused instead of being solved with another free letter.
    EXPECT_EQ(read(bible(genesis("<VERS vnumber=\"5b\">a</VERS><VERS vnumber=\"5\">b</VERS>"
                                 "<VERS vnumber=\"5\">c</VERS>")))
                  .error,
              "verse GEN 1:5b appears more than once");
    std::string many;
    // Twenty-six rows use up a to z. The one added further down has no letter left, and the
    // document is refused.
    for (int count = 0; count < 26; ++count)
        many += "<VERS vnumber=\"5\">x</VERS>";
    auto const twenty_six = read(bible(genesis(many)));
    ASSERT_EQ(twenty_six.error, "");
    EXPECT_EQ(parts(twenty_six).back(), "5z");
    EXPECT_EQ(read(bible(genesis(many + "<VERS vnumber=\"5\">x</VERS>"))).error,
              "too many duplicate verse rows for GEN 1:5");
    // The same number in another chapter is no repeat.
    auto const chapters = read(bible(
        "<BIBLEBOOK bnumber=\"1\"><CHAPTER cnumber=\"1\"><VERS vnumber=\"5\">a</VERS></CHAPTER>"
        "<CHAPTER cnumber=\"2\"><VERS vnumber=\"5\">b</VERS></CHAPTER></BIBLEBOOK>"));
    EXPECT_EQ(parts(chapters), (std::vector<std::string>{"5", "5"}));
}

// The number alone does not settle the book: 84 named Tobit gives TOB, while 84 without a name
// finds no place. The blank caption is dropped without a warning.
TEST_F(Zefania, WarnsAboutSkippedBooksChapterZeroUnplacedCaptionsAndLanguages) {
    auto const read_back = read(bible(
        "<BIBLEBOOK bnumber=\"84\"><CHAPTER cnumber=\"1\"><VERS vnumber=\"1\">x</VERS></CHAPTER>"
        "</BIBLEBOOK><BIBLEBOOK bnumber=\"84\" bname=\"Tobit\"><CHAPTER cnumber=\"0\">"
        "<VERS vnumber=\"1\">x</VERS></CHAPTER><CHAPTER cnumber=\"1\"><CAPTION vref=\"9\">Far"
        "</CAPTION><CAPTION> </CAPTION><VERS vnumber=\"1\">kept</VERS></CHAPTER></BIBLEBOOK>"
        "<BIBLEBOOK bnumber=\"70\" bname=\"Judith\"><CHAPTER cnumber=\"1\"><VERS vnumber=\"1\">"
        "j</VERS></CHAPTER></BIBLEBOOK><BIBLEBOOK bnumber=\"2\" bname=\" \"><CHAPTER "
        "cnumber=\"1\"><VERS vnumber=\"1\">e</VERS></CHAPTER></BIBLEBOOK>",
        "<INFORMATION><language>English (US)</language></INFORMATION>"));
    ASSERT_EQ(read_back.error, "");
    // Order counts in this comparison: the language warning comes last although INFORMATION stands
    // first in the document. The empty parentheses show the missing bname.
    EXPECT_EQ(read_back.content.warnings,
              (std::vector<std::string>{
                  "Source book number 84 () has no place in this library; book skipped",
                  "Source chapter 0 in TOB is not scripture; chapter 0 skipped",
                  "Source caption in TOB 1 names no verse of that chapter (vref 9); caption kept "
                  "out of the text",
                  "Source language English (US) is not a language tag; language unset"}));
    // Books keep the order of the source, with TOB ahead of EXO, and the blank name of book 2 is
    // replaced by Exodus.
    EXPECT_EQ(read_back.content.books,
              (std::vector<std::pair<std::string, std::string>>{
                  {"TOB", "Tobit"}, {"JDT", "Judith"}, {"EXO", "Exodus"}}));
    EXPECT_EQ(read_back.content.metadata.language, "und");
    EXPECT_EQ(read_back.content.metadata.title, "Named");
}

TEST_F(Zefania, RefusesBadStructureReferencesAndDeclarations) {
    struct Case {
        std::string bytes, message;
    };
    // Without a valid verse, the rows about content before or after the root could be refused for
    // holding no scripture instead.
    std::string const verse = "<VERS vnumber=\"1\">x</VERS>";
    // Some rows also fix which fault is named. The book without a number holds a verse outside any
    // chapter, yet the number is reported. Book number 0 parses, so it lacks the digit message
    // that x gets, but it is still refused. Attribute names keep their case, so VNUMBER counts as
    // no number, while the attribute messages show the element name in lower case.
    Case const cases[] = {
        {"<XMLBIBLE/>", "no scripture verses in the Zefania XML document"},
        {bible(genesis(verse)) + "<XMLBIBLE/>", "expected one XMLBIBLE root"},
        {"<root/>", "expected one XMLBIBLE root"},
        {bible("<BIBLEBOOK bnumber=\"1\">" + verse + "</BIBLEBOOK>"), "verse outside chapter"},
        {bible(genesis("<BIBLEBOOK bnumber=\"2\"/>")), "book outside XMLBIBLE"},
        {bible("<CHAPTER cnumber=\"1\"/>"), "chapter outside book"},
        {bible(genesis(verse)) + "</x>", "unexpected closing element"},
        {"hello" + bible(genesis(verse)), "text outside XMLBIBLE"},
        {bible(genesis(verse)) + "<?xml version=\"1.0\"?>", "misplaced XML declaration"},
        {"<?xml encoding=\"UTF-8\"?>" + bible(genesis(verse)).substr(39),
         "invalid XML declaration: the declaration does not begin with its version"},
        {"<?xml version=\"1.0\" encoding=\"klingon\"?><XMLBIBLE/>",
         "unsupported declared encoding"},
        {"<!DOCTYPE x><XMLBIBLE/>", "document type declarations are not accepted"},
        {"<XMLBIBLE>" + genesis(verse), "unfinished XMLBIBLE document"},
        {bible("<BIBLEBOOK>" + verse + "</BIBLEBOOK>"), "a Bible book has no number"},
        {bible("<BIBLEBOOK bnumber=\"x\"/>"),
         "invalid Bible book number x: invalid digit found in string"},
        {bible("<BIBLEBOOK bnumber=\"0\"/>"), "invalid Bible book number 0"},
        {bible("<BIBLEBOOK bnumber=\"1\"><CHAPTER/></BIBLEBOOK>"), "a chapter has no number"},
        {bible(genesis(verse, "1a")), "invalid chapter number 1a: invalid digit found in string"},
        {bible(genesis("<VERS>x</VERS>")), "a verse has no number"},
        {bible(genesis("<VERS vnumber=\"a1\">x</VERS>")),
         "invalid verse number a1: invalid digit found in string"},
        {bible(genesis("<VERS VNUMBER=\"1\">x</VERS>")), "a verse has no number"},
        {bible(genesis("<VERS vnumber=\"1\">a&nbsp;b</VERS>")), "undefined entity &nbsp;"},
        {bible(genesis("<VERS vnumber=\"1\">&#xD800;</VERS>")),
         "character reference &#xD800; is not a character"},
        {bible(genesis("<VERS vnumber=\"1\">&#12a;</VERS>")),
         "invalid character reference &#12a;: invalid digit found in string"},
        {bible(genesis("<VERS a vnumber=\"1\">x</VERS>")),
         "malformed attribute in <vers>: attribute a has no value"},
        {bible(genesis("<VERS vnumber=\"&bad;\">x</VERS>")),
         "malformed value of vnumber in <vers>: undefined entity &bad;"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(read(c.bytes).error, c.message);
    }
    // A closing tag must repeat its opening tag exactly, even though VERS and vers are otherwise
    // the same element. The comparison stops where the byte position begins.
    auto const mismatched = read(bible(genesis("<VERS vnumber=\"1\">x</vers>")));
    EXPECT_TRUE(mismatched.error.starts_with("malformed XML at byte ")) << mismatched.error;
    // A bare ampersand breaks the XML itself, unlike the nbsp reference above, which is well
    // formed and fails as an undefined entity.
    auto const bare = read(bible(genesis("<VERS vnumber=\"1\">a & b</VERS>")));
    EXPECT_TRUE(bare.error.starts_with("malformed XML at byte ")) << bare.error;
}

TEST_F(Zefania, DecodesByMarkAndDeclaration) {
    // Widens ASCII text to UTF-16 behind the matching byte order mark by giving each character a
    // zero byte, in front for big-endian and behind for little-endian. The letter I (0x49) becomes
    // 00 49 or 49 00. Characters beyond ASCII would come out wrong.
    auto utf16 = [](std::string_view text, bool big_endian) {
        std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : text) {
            // The zero byte is built by count, because a string made from the literal "\0" would
            // be empty.
            bytes += big_endian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        }
        return bytes;
    };
    // The root is closed here but not opened, so that each case can put its own declaration and
    // opening tag in front.
    std::string const body = genesis("<VERS vnumber=\"1\">In</VERS>") + "</XMLBIBLE>";
    auto const big =
        read(utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><XMLBIBLE>" + body, true));
    ASSERT_EQ(big.error, "");
    EXPECT_EQ(big.content.verses[0].markup, "In");
    // In ISO-8859-1 the single byte E9 is é, which takes two bytes in UTF-8, so a match shows that
    // the text was converted and not copied.
    auto const latin = read("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><XMLBIBLE>" +
                            genesis("<VERS vnumber=\"1\">caf\xE9</VERS>") + "</XMLBIBLE>");
    ASSERT_EQ(latin.error, "");
    EXPECT_EQ(latin.content.verses[0].markup, "café");
    // The mark FF FE says UTF-16 and the declaration says ISO-8859-1. Neither wins; the conflict
    // is an error.
    EXPECT_EQ(read(utf16("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><XMLBIBLE>" + body, false))
                  .error,
              "declared encoding disagrees with source bytes");
}

TEST_F(Zefania, RealSamplesImportAndWrite) {
    auto const folder = fs::path(TAMSEL_SHARED_DATA) / "samples" / "zefania";
    for (auto const* name :
         {"offene-bibel-lesefassung-2016.zefania.xml", "blackfoot-matthew.zefania.xml"}) {
        SCOPED_TRACE(name);
        auto const content = import::read_import_source(folder / name, std::nullopt, false);
        ASSERT_TRUE(content) << content.error().render();
        // The suffix shows that the Zefania reader handled the file.
        EXPECT_TRUE(content->metadata.source.ends_with(" (Zefania XML)"));
        auto const written = write_module(m_root, *content);
        ASSERT_TRUE(written) << written.error().render();
    }
    // The loop has already asserted that this file imports, and a failed ASSERT leaves the test,
    // so the result is dereferenced below without a check of its own.
    auto const offene = import::read_import_source(
        folder / "offene-bibel-lesefassung-2016.zefania.xml", std::nullopt, false);
    std::size_t notes = 0, headings = 0;
    for (auto const& verse : offene->verses) {
        notes += verse.notes.size();
        headings += verse.headings.size();
    }
    // Lower bounds are enough to notice notes or captions being lost from a real text.
    EXPECT_GT(notes, 100u);
    EXPECT_GT(headings, 30u);
}

}  // namespace
}  // namespace tamsel::testing
