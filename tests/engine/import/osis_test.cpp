/*
 * Feeds small OSIS texts to the importer and checks the verses, notes, headings, metadata and
 * errors that come out. Most tests wrap a body with document() and pass it to import_text(), which
 * returns the content with an error text that is empty on success. The inline test goes one level
 * lower: it parses a fragment into an OsisTree and converts its nodes one after another into a
 * shared markup string and note list. The later tests cover documents that must be refused and how
 * deep elements may nest.
 */
#include "engine/import/osis_import.h"
#include "engine/markup/stored_markup.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using import::import_osis;
using import::osis_inline_to_markup;
using import::OsisTree;

constexpr std::string_view osis_open =
    "<osis xmlns=\"http://www.bibletechnologies.net/2003/OSIS/namespace\"><osisText "
    "osisIDWork=\"T\">";
constexpr std::string_view osis_close = "</osisText></osis>";

// The body lands directly inside osisText, with no header, so a test that needs a header writes
// its whole document itself.
std::string document(std::string_view body) {
    return std::string(osis_open) + std::string(body) + std::string(osis_close);
}

struct Imported {
    ModuleContent content;
    std::string error;
};

// The importer fills the content in place and returns only success or failure, so both are kept
// here. The "t" given to prepared_content shows up again in the results, as in the numbering
// "source:t".
Imported import_text(std::string const& text) {
    Imported imported{prepared_content("t"), {}};
    auto const result = import_osis(text, imported.content);
    if (!result)
        imported.error = result.error().render();
    return imported;
}

TEST(OsisInline, ConvertsWordsHighlightsQuotesForeignWordsReferencesAndNotes) {
    // Markup and notes are checked together because a note leaves only an empty element with its
    // marker and kind in the markup, while its text goes to the list. A note without n gets the
    // marker "+". The inner note of a nested pair leaves its element in the outer note's text and
    // adds no entry of its own.
    struct Case {
        std::string_view source, markup;
        std::vector<VerseNote> notes;
    };
    // Only the "strong:" part of a lemma gives the strong attribute; the lemma is kept whole. A hi
    // without a type becomes italic, and a quotation is red only for Jesus. "he" is written right
    // to left but "he-IL" is not, and a lang without the xml prefix counts as no language. A
    // reference to one verse becomes a link, while a range keeps just its text. An element from
    // another namespace also keeps just its text, even if it is called hi.
    Case const cases[] = {
        {"<w lemma='strong:H7225 lemma.Strong:x' morph='HNcfsa'>beginning</w>",
         "<w strong=\"H7225\" lemma=\"strong:H7225 lemma.Strong:x\" "
         "morph=\"HNcfsa\">beginning</w>",
         {}},
        {"<w>word</w>", "<w strong=\"\" lemma=\"\" morph=\"\">word</w>", {}},
        {"<hi type='italic'>x</hi><hi type='bold'>y</hi><hi type='small-caps'>z</hi><hi>w</hi>",
         "<i>x</i><b>y</b><sc>z</sc><i>w</i>",
         {}},
        {"<q who='Jesus'>Follow me</q><q who='Peter'>Lord</q>", "<red>Follow me</red>Lord", {}},
        {"<transChange type='added'>it</transChange>", "it", {}},
        {"<foreign xml:lang='he'>x</foreign>", "<foreign lang=\"he\" dir=\"rtl\">x</foreign>", {}},
        {"<foreign xml:lang='he-IL'>x</foreign>",
         "<foreign lang=\"he-IL\" dir=\"ltr\">x</foreign>",
         {}},
        {"<foreign lang='he'>x</foreign>", "<foreign lang=\"und\" dir=\"ltr\">x</foreign>", {}},
        {"<reference osisRef='John.3.16'>see</reference>",
         "<ref target=\"JHN 3:16\">see</ref>",
         {}},
        {"<reference osisRef='John.3.16-John.3.17'>see</reference>", "see", {}},
        {"<note n='a' type='crossReference'>Gen 1:1</note>",
         "<note marker=\"a\" kind=\"cross-reference\"/>",
         {{"a", "cross-reference", "Gen 1:1"}}},
        {"<note>text <note>inner</note></note>",
         "<note marker=\"+\" kind=\"footnote\"/>",
         {{"+", "footnote", "text <note marker=\"+\" kind=\"footnote\"/>"}}},
        {"<lb/><l>a</l><p>b</p><title>c</title>", "<br/><l>a</l><p>b</p><h>c</h>", {}},
        {"text &amp; more <!-- gone --><x:hi xmlns:x='urn:other' type='bold'>o</x:hi>",
         "text &amp; more o",
         {}},
        {"<w lemma='strong:G1&amp;2' morph='a&quot;b'>x</w>",
         "<w strong=\"G1&amp;2\" lemma=\"strong:G1&amp;2\" morph=\"a&quot;b\">x</w>",
         {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        // A fragment may hold several elements or bare text, and XML allows a single root, so it
        // is wrapped in r. Node 1 is that wrapper, and the walk below goes over its children.
        auto const tree = OsisTree::parse("<r>" + std::string(c.source) + "</r>");
        ASSERT_TRUE(tree) << tree.error().render();
        // Both are declared inside the loop, so each case starts empty, and the calls for the
        // sibling nodes all append to them.
        std::vector<VerseNote> notes;
        std::string markup;
        for (auto child = tree->node(1).first_child; child != OsisTree::none;
             child = tree->node(child).next_sibling)
            osis_inline_to_markup(*tree, child, notes, markup);
        EXPECT_EQ(markup, c.markup);
        EXPECT_EQ(notes, c.notes);
    }
}

TEST(OsisImport, ReadsMilestoneVersesAcrossParagraphs) {
    // A verse opens at sID and closes at the eID with the same value, while its reference comes
    // from osisID: the third verse is Gen.1.3 but is paired by 'x'. The second verse starts in one
    // paragraph and ends in the next. D stands before the third verse opens, so it reaches no
    // markup.
    auto const imported = import_text(document(
        "<div type='book'><title>Book title</title><p><verse sID='Gen.1.1' osisID='Gen.1.1'/>A"
        "<verse eID='Gen.1.1'/><title>Between</title><verse sID='Gen.1.2' osisID='Gen.1.2'/>B"
        "</p><p>C<note n='n'>a note</note><verse eID='Gen.1.2'/></p>"
        "<q who='Jesus'>D<verse osisID='Gen.1.3' sID='x'/>E<q who='Jesus'>F</q></q>"
        "<verse eID='x'/><title>After</title></div>"));
    ASSERT_EQ(imported.error, "");
    auto const& verses = imported.content.verses;
    ASSERT_EQ(verses.size(), 3u);
    EXPECT_EQ(verses[0].reference, VerseRef("GEN", 1, 1));
    EXPECT_EQ(verses[0].markup, "A");
    EXPECT_TRUE(verses[0].paragraph);
    EXPECT_EQ(verses[0].headings, std::vector<std::string>{"Book title"});
    // B ends the first paragraph and C begins the second; the break between them stands for that
    // border.
    EXPECT_EQ(verses[1].markup, "B<br/>C<note marker=\"n\" kind=\"footnote\"/>");
    // This title came after the first verse had closed, so it waits for the next verse to open.
    EXPECT_EQ(verses[1].headings, std::vector<std::string>{"Between"});
    EXPECT_EQ(verses[1].notes, (std::vector<VerseNote>{{"n", "footnote", "a note"}}));
    EXPECT_TRUE(verses[1].paragraph);
    // Red letters piece by piece around the milestone, nested quotations nested.
    EXPECT_EQ(verses[2].markup, "<red>E</red><red><red>F</red></red>");
    // The third verse lies outside both paragraphs.
    EXPECT_FALSE(verses[2].paragraph);
    // The name "Genesis" goes with the book code; the document itself only says "Book title".
    EXPECT_EQ(imported.content.books,
              (std::vector<std::pair<std::string, std::string>>{{"GEN", "Genesis"}}));
    EXPECT_EQ(imported.content.metadata.source, "t (Open Scripture Information Standard)");
}

TEST(OsisImport, ReadsContainerVersesAndJoinedIdentities) {
    // Two identities in one osisID make one verse that runs from 1 to 2. The empty verse element
    // has no sID, so it is a complete verse without text and not an opening milestone: the words
    // and the note behind it belong to no verse and are dropped.
    auto const imported =
        import_text(document("<verse osisID='Gen.1.1 Gen.1.2'>In <w lemma='strong:H1'>x</w></verse>"
                             "dropped<verse osisID='Gen.1.3'/>also dropped<note>ignored</note>"));
    ASSERT_EQ(imported.error, "");
    auto const& verses = imported.content.verses;
    ASSERT_EQ(verses.size(), 2u);
    EXPECT_EQ(verses[0].end_verse, 2u);
    EXPECT_EQ(verses[0].markup, "In <w strong=\"H1\" lemma=\"strong:H1\" morph=\"\">x</w>");
    EXPECT_EQ(verses[1].markup, "");
    EXPECT_TRUE(verses[1].notes.empty());
}

TEST(OsisImport, SetsTheNumberingTitleLicenceAndLanguage) {
    struct Case {
        std::string_view osis_text_attributes, header, versification;
    };
    // Case and outer blanks in refSystem do not matter, and a system that is not known gives
    // "source:" with the module's id. Without refSystem on osisText the work is looked up in the
    // header. In the last case osisRefWork names W and osisIDWork names X, and W wins: the result
    // is "lxx", not "eng".
    Case const cases[] = {
        {"refSystem='Bible.KJV'", "", "eng"},
        {"refSystem=' bible.leningrad '", "", "org"},
        {"refSystem='Bible.NRSV'", "", "source:t"},
        {"osisRefWork='KJV'", "", "eng"},
        {"osisIDWork='W'", "<work osisWork='W'><refSystem>Bible.Vulg</refSystem></work>", "vul"},
        {"osisRefWork='W' osisIDWork='X'",
         "<work osisWork='X'><refSystem>Bible.KJV</refSystem></work>"
         "<work osisWork='W'><refSystem>LXX</refSystem></work>",
         "lxx"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.osis_text_attributes);
        // This root has no namespace and is still accepted. The title here contains an element,
        // and only its words are kept.
        auto const imported =
            import_text("<osis><osisText " + std::string(c.osis_text_attributes) +
                        " xml:lang='en-GB'><header>" + std::string(c.header) +
                        "<title>The <b>Title</b></title><rights>Public</rights></header>"
                        "<verse osisID='Gen.1.1'>x</verse></osisText></osis>");
        ASSERT_EQ(imported.error, "");
        EXPECT_EQ(imported.content.metadata.versification, c.versification);
        EXPECT_EQ(imported.content.metadata.title, "The Title");
        EXPECT_EQ(imported.content.metadata.licence, "Public");
        EXPECT_EQ(imported.content.metadata.language, "en-GB");
    }
}

TEST(OsisImport, KeepsTheHeaderOutOfTheScriptureText) {
    // The header's work title and file names describe the work: they are no heading of the
    // first verse, though no verse is open when the walk meets them.
    auto const imported = import_text(
        "<osis xmlns=\"http://www.bibletechnologies.net/2003/OSIS/namespace\"><osisText "
        "osisIDWork=\"SwNT\"><header><work osisWork=\"SwNT\"><title>Swahili "
        "NT</title><identifier>swahili-nt.osis.xml</identifier></work><title>Second</title>"
        "</header><div type=\"book\"><title>Ruth</title><verse "
        "osisID=\"Ruth.1.1\">In the days</verse></div></osisText></osis>");
    ASSERT_EQ(imported.error, "");
    // Both the work and the header have a title; the one inside work is used.
    EXPECT_EQ(imported.content.metadata.title, "Swahili NT");
    ASSERT_EQ(imported.content.verses.size(), 1u);
    EXPECT_EQ(imported.content.verses[0].headings, std::vector<std::string>{"Ruth"});
    EXPECT_EQ(imported.content.verses[0].markup, "In the days");
}

TEST(OsisImport, RefusesBadDocumentsAndVerses) {
    struct Case {
        std::string text, message;
    };
    // The first case has a good verse under the wrong root, so the root name alone refuses it. An
    // osisID of blanks counts as none, and sID does not stand in for it. A joined verse stores its
    // end as a bare verse number, which could not say that 2.1 lies in another chapter.
    Case const cases[] = {
        {"<root><verse osisID='Gen.1.1'>x</verse></root>",
         "Source is not an Open Scripture Information Standard document"},
        {document(""), "No source verses"},
        {document("<verse>x</verse>"), "Verse has no identity"},
        {document("<verse osisID=' ' sID='Gen.1.1'/>"), "Verse has no identity"},
        {document("<verse osisID='Gen.1.31 Gen.2.1'/>"),
         "Cross-chapter joined source verse unsupported"},
        {document("<verse osisID='Gen.1'/>"), "Invalid source verse identity: Gen.1"},
        {document("<verse osisID='Foo.1.1'/>"), "Unknown source book Foo"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(import_text(c.text).error, c.message);
    }
}

TEST(OsisImport, RefusesMalformedXmlDoctypesAndEntities) {
    // The cases are a wrong closing tag, an entity that the text declares itself, an outside
    // document type, an entity nobody declared, and text behind the root element.
    std::string const cases[] = {
        document("<verse osisID='Gen.1.1'>x</p>"),
        "<!DOCTYPE osis [<!ENTITY e 'boom'>]>" + document("<verse osisID='Gen.1.1'>&e;</verse>"),
        "<!DOCTYPE osis SYSTEM 'http://127.0.0.1:1/osis.dtd'>" + document(""),
        document("<verse osisID='Gen.1.1'>&undefined;</verse>"),
        document("<verse osisID='Gen.1.1'>x</verse>") + "trailing",
    };
    for (auto const& text : cases) {
        SCOPED_TRACE(text);
        auto const imported = import_text(text);
        EXPECT_NE(imported.error, "");
        EXPECT_NE(imported.error.find("line"), std::string::npos) << imported.error;
        // The last case has a complete, valid verse before the fault, so this also shows that a
        // broken document hands over none of its verses.
        EXPECT_TRUE(imported.content.verses.empty());
    }
    // Even a document type without a subset or an address is refused, so the rule does not depend
    // on what the declaration holds.
    EXPECT_EQ(import_text("<!DOCTYPE osis>" + document("")).error,
              "document type declarations are not allowed (line 1)");
}

TEST(OsisImport, BoundsNestingDepth) {
    // Puts the given number of hi elements inside each other in one verse. The three elements
    // around them add to the depth.
    auto nested = [](int depth) {
        std::string body = "<verse osisID='Gen.1.1'>";
        for (int level = 0; level < depth; ++level)
            body += "<hi>";
        body += "deep";
        for (int level = 0; level < depth; ++level)
            body += "</hi>";
        return document(body + "</verse>");
    };
    // The limit lies somewhere between the two depths. Past it the import must come back with an
    // error that mentions the depth, and not exhaust the stack.
    EXPECT_EQ(import_text(nested(200)).error, "");
    auto const refused = import_text(nested(100000));
    EXPECT_NE(refused.error.find("depth"), std::string::npos) << refused.error;
}

}  // namespace
}  // namespace tamsel::testing
