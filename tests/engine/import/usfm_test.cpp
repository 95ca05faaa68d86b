/*
 * Exercises the USFM import on two levels: turning the inline markers of one stretch of text into
 * stored markup with its notes kept apart, and cutting a book's text into verses, headings and
 * book names. import_usfm adds to the content it is given, so several texts can build up one
 * module. Its messages also say where in the book the fault lies, while the inline converter
 * reports the bare fault.
 */
#include "engine/import/usfm_import.h"
#include "engine/import/usfm_markup.h"
#include "engine/markup/stored_markup.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using import::import_usfm;
using import::usfm_inline_to_markup;

// A style left open is closed at the end of the text. Closing an outer style closes what is open
// inside it: in "\bd a \it b\bd* c\it*" the italics end with the bold, and the late \it* finds
// nothing to close.
TEST(UsfmInline, ConvertsStylesBreaksNotesWordsAndFigures) {
    struct Case {
        std::string_view source, markup;
        std::vector<VerseNote> notes;
    };
    // A note leaves just its element in the markup; its body goes to the notes list, without the
    // \fr, \ft, \xo and \xt markers. Without a caller, "+" is used. The marker is escaped in the
    // markup but raw in the list. For words, morph wins over x-morph, a "strong:" prefix is
    // removed, and text before the bar is the word itself. A figure keeps its caption as written,
    // markers included.
    Case const cases[] = {
        {"a < b & c", "a &lt; b &amp; c", {}},
        {"In the \\add beginning\\add* God", "In the <i>beginning</i> God", {}},
        {"\\it x\\it* \\qt y\\qt* \\bd z\\bd*", "<i>x</i> <i>y</i> <b>z</b>", {}},
        {"\\sc Lord\\sc* \\nd Yahweh\\nd*", "<sc>Lord</sc> <sc>Yahweh</sc>", {}},
        {"\\wj Go\\wj*", "<red>Go</red>", {}},
        {"\\wj Go", "<red>Go</red>", {}},
        {"\\bd a \\it b\\bd* c\\it*", "<b>a <i>b</i></b> c", {}},
        {"\\add a\\qt* b", "<i>a</i> b", {}},  // closing goes by element
        {"\\wh שלום\\wh* \\wg λόγος\\wg*",
         "<foreign lang=\"he\" dir=\"rtl\">שלום</foreign> <foreign lang=\"el\" "
         "dir=\"ltr\">λόγος</foreign>",
         {}},
        {"\\q1 line\\q2 next\\q* \\q3 x", "<l/>line<l/>next<l/> <l/>x", {}},
        {"\\p a\\m b\\pi1 c\\b \\pi2* d", "<p/>a<p/>b<p/>c<p/><p/> d", {}},
        {"God\\f + \\fr 1.1 \\ft Or, gods\\f* created",
         "God<note marker=\"+\" kind=\"footnote\"/> created",
         {{"+", "footnote", "1.1 Or, gods"}}},
        {"\\x - \\xo 1.1 \\xt Gen 2:4\\x*",
         "<note marker=\"-\" kind=\"cross-reference\"/>",
         {{"-", "cross-reference", "1.1 Gen 2:4"}}},
        {"\\f note\\f*", "<note marker=\"+\" kind=\"footnote\"/>", {{"+", "footnote", "note"}}},
        {"\\fe a&b \\ft end\\fe*",
         "<note marker=\"a&amp;b\" kind=\"footnote\"/>",
         {{"a&b", "footnote", "end"}}},
        {"\\f + \\+w word\\+w*\\f*",
         "<note marker=\"+\" kind=\"footnote\"/>",
         {{"+", "footnote", "<w>word</w>"}}},
        {"\\w word\\w*", "<w>word</w>", {}},
        {"\\w grace|strong=\"G5485\"\\w*", "<w strong=\"G5485\">grace</w>", {}},
        {"\\w x|strong=\"strong:H1 strong:H2\" x-morph=\"a<b\"\\w*",
         "<w strong=\"H1 H2\" morph=\"a&lt;b\">x</w>",
         {}},
        {"\\w x|morph=\"a\" x-morph=\"b\" lemma=\"c\"\\w*", "<w morph=\"a\" lemma=\"c\">x</w>", {}},
        {"\\w x|strong=\"\"\\w*", "<w strong=\"\">x</w>", {}},  // an empty list is a list
        {"\\w \\bd bold\\bd*|lemma=\"l\"\\w*", "<w lemma=\"l\"><b>bold</b></w>", {}},
        {"\\fig Jerusalem|src=\"j.jpg\" size=\"col\"\\fig*", "Jerusalem", {}},
        {"\\fig a \\bd b|x\\fig*", "a \\bd b", {}},
        {"a\\zz b\\zz* \\f* \\w*c", "ab  c", {}},  // unknown markers and lone closers
        {"one\ntwo", "one\ntwo", {}},
        {"\\\\v x\\", "\\x\\", {}},  // a backslash that starts no marker stays
        {"the~Lord~~God", "the\u00A0Lord\u00A0\u00A0God", {}},  // "~" is a no-break space
        {"\\f + a~b\\f*",
         "<note marker=\"+\" kind=\"footnote\"/>",
         {{"+", "footnote", "a\u00A0b"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const converted = usfm_inline_to_markup(c.source);
        ASSERT_TRUE(converted) << converted.error().render();
        EXPECT_EQ(converted->markup, c.markup);
        EXPECT_EQ(converted->notes, c.notes);
        // Equal strings could both be wrong, so the result must also pass the check for stored
        // markup.
        EXPECT_TRUE(validate_markup(converted->markup)) << converted->markup;
    }
}

TEST(UsfmInline, RefusesUnclosedAndNestedNotes) {
    struct Case {
        std::string_view source, message;
    };
    // Styles may stay open, but notes, words and figures may not. In the second row the first \w*
    // ends the outer word, which leaves the inner \w without a closer. One bad number refuses the
    // whole list: "H1 G" fails although H1 is good.
    Case const cases[] = {
        {"God\\f + note", "Unclosed source marker"},
        {"\\w a \\w b\\w* c\\w*", "Unclosed source marker"},
        {"\\fig caption", "Unclosed source marker"},
        {"\\f + a \\x - b\\x*\\f*", "Nested source notes are unsupported"},
        {"\\f + \\w a \\fe x\\w*\\f*", "Unclosed source marker"},
        {"\\w x|strong=\"12345\"\\w*", "Invalid Strong's number: \\w x|strong=\"12345\"\\w*"},
        {"\\w x|strong=\"H1 G\"\\w*", "Invalid Strong's number: \\w x|strong=\"H1 G\"\\w*"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(error_of(usfm_inline_to_markup(c.source)), c.message);
    }
}

TEST(UsfmImport, ReadsVersesParagraphsAndHeadings) {
    auto content = prepared_content();
    // The text has CRLF line ends, and the verse markup comes out with plain line feeds. Spaces
    // round the \h name are trimmed. In "\v 3and" one letter is taken as the part, giving verse 3a
    // with the text "nd light".
    std::string const text =
        "\\id GEN World English\r\n\\h  Genesis of it \r\n\\c 1\r\n\\s1 The Creation\r\n"
        "\\p\r\n\\v 1 In the beginning\r\n\\v 2 The earth\r\n\\p\r\n\\s4 Small\r\n"
        "\\v 3and light\r\n\\v 4-6 range \\f + note\\f*\r\n\\c 2\r\n\\v 10b divided\\v 11\r\n"
        "\\s After the last\r\n";
    ASSERT_TRUE(import_usfm(text, content));
    ASSERT_EQ(content.books,
              (std::vector<std::pair<std::string, std::string>>{{"GEN", "Genesis of it"}}));
    auto const& verses = content.verses;
    // ASSERT, because the lines below index up to verses[5].
    ASSERT_EQ(verses.size(), 6u);
    EXPECT_EQ(verses[0].reference, VerseRef("GEN", 1, 1));
    // The \p line stands directly before this verse, which sets the flag.
    EXPECT_TRUE(verses[0].paragraph);
    EXPECT_EQ(verses[0].markup, "In the beginning\n");
    // The heading line belongs to the first verse of the chapter; its text keeps the
    // carriage return, which the heading pattern does not stop at.
    EXPECT_EQ(verses[0].headings, std::vector<std::string>{"The Creation\r"});
    // A \p inside a verse becomes an element in its text. The words of the \s4 line stay in this
    // verse and also become a heading of the next one.
    EXPECT_EQ(verses[1].markup, "The earth\n<p/>\nSmall\n");
    EXPECT_EQ(verses[2].reference, VerseRef("GEN", 1, 3, "a"));
    EXPECT_EQ(verses[2].markup, "nd light\n");
    EXPECT_EQ(verses[2].headings, std::vector<std::string>{"Small\r"});
    EXPECT_FALSE(verses[2].paragraph);  // the \s4 line stands between \p and the verse
    EXPECT_EQ(verses[3].reference, VerseRef("GEN", 1, 4));
    EXPECT_EQ(verses[3].end_verse, 6u);
    EXPECT_EQ(verses[3].notes, (std::vector<VerseNote>{{"+", "footnote", "note"}}));
    EXPECT_EQ(verses[4].reference, VerseRef("GEN", 2, 10, "b"));
    EXPECT_EQ(verses[4].markup, "divided\n");  // the next marker follows directly
    // A verse without text is still kept, so its number isn't lost.
    EXPECT_EQ(verses[5].markup, "");
    EXPECT_TRUE(verses[5].headings.empty());  // a heading after the last verse is dropped
}

TEST(UsfmImport, NamesBooksAndSkipsTextsWithoutMarkers) {
    // One content serves all four calls, so the checks at the end see what they add up to.
    auto content = prepared_content();
    // A text with neither chapter nor verse markers succeeds and adds nothing, not even its book.
    ASSERT_TRUE(import_usfm("\\id FRT front matter only", content));
    EXPECT_TRUE(content.books.empty());
    ASSERT_TRUE(import_usfm("\\id FRT\n\\c 1\n\\v 1 x", content));
    ASSERT_TRUE(import_usfm("\\id EXO\n\\c 1\n\\v 1 x", content));
    // The book name is settled by the first text that brings in EXO. That one had no \h, so the
    // name is "Exodus", and "Second Name" comes too late to change it.
    ASSERT_TRUE(import_usfm("\\id EXO\n\\h Second Name\n\\c 1\n\\s Late\n\\v 1 y", content));
    EXPECT_EQ(content.books, (std::vector<std::pair<std::string, std::string>>{{"FRT", "FRT"},
                                                                               {"EXO", "Exodus"}}));
    // The heading of the second text joins the first Exodus 1:1, read from the earlier text.
    EXPECT_EQ(content.verses[1].headings, std::vector<std::string>{"Late"});
    // Repeated verses aren't merged: index 0 is the FRT verse, and 1 and 2 are the two readings of
    // Exodus 1:1.
    EXPECT_TRUE(content.verses[2].headings.empty());
}

TEST(UsfmImport, ReadsHeadingsWhoseNotesRunOnToTheNextLine) {
    // A psalm title whose footnote is closed only on the following line: markers run on
    // across line ends, so the note belongs to the heading and leaves no text behind.
    auto content = prepared_content();
    // Both kinds of heading are covered: \d before the first verse of a chapter and \s1 between
    // two verses. Each has a note that is opened on its own line and closed on the next.
    std::string const text =
        "\\id PSA\n\\c 2\n\\v 12 Kiss the Son.\n\\c 3\n\\d A Psalm of David. \\f + \\fr 3:0 "
        "\\ft God\n(Elohim).\\f*\n\\q1\n\\v 1 Yahweh, how many\n\\s1 Selah \\f + a\nb\\f*\n"
        "\\v 2 Many\n";
    auto const imported = import_usfm(text, content);
    ASSERT_TRUE(imported) << error_of(imported);
    auto const& verses = content.verses;
    ASSERT_EQ(verses.size(), 3u);
    EXPECT_EQ(verses[1].reference, VerseRef("PSA", 3, 1));
    EXPECT_EQ(verses[1].headings,
              std::vector<std::string>{"A Psalm of David. <note marker=\"+\" kind=\"footnote\"/>"});
    // Notes of a heading go into the list of the verse it precedes, and the line feed inside the
    // note is kept.
    EXPECT_EQ(verses[1].notes, (std::vector<VerseNote>{{"+", "footnote", "3:0 God\n(Elohim)."}}));
    EXPECT_EQ(verses[0].markup, "Kiss the Son.\n");
    // A heading between verses takes its run-on line out of the verse before it.
    EXPECT_EQ(verses[1].markup, "Yahweh, how many\n");
    EXPECT_EQ(verses[2].headings,
              std::vector<std::string>{"Selah <note marker=\"+\" kind=\"footnote\"/>"});
    EXPECT_EQ(verses[2].notes, (std::vector<VerseNote>{{"+", "footnote", "a\nb"}}));
}

TEST(UsfmImport, RefusesBadStructure) {
    struct Case {
        std::string_view text, message;
    };
    // A book identity must be in capitals. Chapters take no letter, so "2a" fails where a verse
    // would pass. A verse's text ends at the next \v, so the \f* in verse 4 can't close the note
    // opened in 2-3, and the message names the verse where it was opened. A fault in a heading is
    // placed by the verse that follows it.
    Case const cases[] = {
        {"\\c 1\n\\v 1 x", "Missing book identity"},
        {"\\id gen\n\\c 1\n\\v 1 x", "Missing book identity"},
        {"\\id GEN\n\\v 1 x\n\\c 1", "Verse precedes chapter: GEN 1 comes before the first \\c"},
        {"\\id GEN\n\\c 0\n\\v 1 x",
         "Verse precedes chapter: GEN 1 follows \\c 0; chapters begin at 1"},
        {"\\id GEN\n\\c 2a\n\\v 1 x", "invalid digit found in string"},
        {"\\id GEN\n\\c 99999999999\n\\v 1 x", "number too large to fit in target type"},
        // Where a marker is really left open, the message says where.
        {"\\id GEN\n\\c 1\n\\v 1 \\f unclosed", "Unclosed source marker: GEN 1:1"},
        {"\\id EXO\n\\c 2\n\\v 1 a\n\\v 2-3 \\f + note\n\\v 4 b\\f*",
         "Unclosed source marker: EXO 2:2-3"},
        {"\\id PSA\n\\c 3\n\\d A Psalm \\f + never closed\n\\v 1 x",
         "Unclosed source marker: the heading before PSA 3:1"},
        {"\\id GEN\n\\c 1\n\\v 7 \\w x|strong=\"12345\"\\w*",
         "Invalid Strong's number: GEN 1:7: \\w x|strong=\"12345\"\\w*"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row gets its own content, since import_usfm adds to what it is given.
        auto content = prepared_content();
        EXPECT_EQ(error_of(import_usfm(c.text, content)), c.message);
    }
}

}  // namespace
}  // namespace tamsel::testing
