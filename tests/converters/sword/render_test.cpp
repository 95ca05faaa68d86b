/*
 * Checks what render_rich makes of a record's mixed markup and how flatten_rendered joins the
 * result into one string. render_rich returns the running text, the notes, the headings and a
 * paragraph flag; a note leaves an empty numbered element in the text, a heading leaves nothing.
 * flatten_rendered puts the headings in front and each note's content back into its element. The
 * table tests compare exact strings, so spaces, attribute order and marker numbers all count. The
 * last test sends random joins of fragments through both functions and lets validate_markup judge,
 * because such input has no expected text.
 */
#include "converters/sword/render.h"

#include <random>

#include <gtest/gtest.h>

#include "engine/markup/stored_markup.h"

namespace tamsel::sword {
namespace {

// Records whose notes and headings do not matter: the running text and the paragraph flag.
TEST(RenderRich, RendersTheRunningText) {
    struct Case {
        std::string_view text, markup;
        // Rows name the flag only when they expect it set, but it is checked for each row, so a
        // paragraph flag raised by mistake also fails.
        bool paragraph = false;
    };
    // A block element brings one space before and one after itself. Two p elements in a row
    // therefore have two spaces between them, and the lg row starts and ends with two, one from lg
    // and one from the l inside it. For references, osisRef wins over passage: the row with the
    // backwards range 1:5 to 1:1 gets no target although its passage is good. The value of dir is
    // compared with its case, so RTL is dropped where rtl is kept. Leading zeros in a Strong's
    // number go, but lemma keeps them.
    Case const cases[] = {
        // Elements without a stored counterpart disappear; their text stays.
        {"<hi type='underline'>x</hi>", "x"},
        {"<font color='red'>x</font>", "x"},
        {"<hi type='bold'>b</hi><hi rend='italic'>i</hi><hi type='small-caps'>s</hi>",
         "<b>b</b><i>i</i><sc>s</sc>"},
        {"<strong>a</strong><em>b</em><divineName>Lord</divineName>",
         "<b>a</b><i>b</i><sc>Lord</sc>"},
        {"<transChange type='added'>was</transChange><transChange type='deleted'>x</transChange>",
         "<i>was</i>x"},
        // Unsafe elements disappear with their content, to the end when they never close.
        {"<script>alert(1)</script>after", "after"},
        {"before<style>p { }<b>x</b>", "before"},
        {"<script><script></script>still hidden</script>after", "after"},
        // Block elements keep the words around them apart.
        {"<p>a</p><p>b</p>", " <p>a</p>  <p>b</p> ", true},
        {"<p/>", " <p></p>", true},
        {"<div type='paragraph'>a</div>", " <p>a</p> ", true},
        {"<milestone type='x-p'/>a", "a", true},
        {"<lg><l>a</l><l>b</l></lg>", "  <l>a</l>  <l>b</l>  "},
        {"a<br>b<lb/>c", "a<br/>b<br/>c"},
        {"a<CM>b", "a <br/>b", true},
        {"a<CL>b", "a <br/>b"},
        // Words of Jesus, as elements and as milestone pairs.
        {"<q who='Jesus' sID='q1'/>I am<q eID='q1'/>", "<red>I am</red>"},
        {"<q who='#jesus'>x</q>", "<red>x</red>"},
        {"<q who='Peter'>x</q>", "x"},
        {"<l sID='l1'/>a<l eID='l1'/>b", " <l>a</l> b"},
        {"<q who='Jesus'>a <q>b</q> c</q>", "<red>a b c</red>"},
        // End tags close what they match and everything opened inside it.
        {"</i>x", "x"},
        {"<b><i>x</b>y", "<b><i>x</i></b>y"},
        {"<b>open", "<b>open</b>"},
        // Of a variant only the main reading stays.
        {"<seg type='x-variant' subtype='x-2'>alt</seg>main", "main"},
        {"<seg type='x-variant' subtype='x-1'>alt</seg>main", "altmain"},
        {"<seg type='x-variant'>a<seg>b</seg>c</seg>d", "d"},
        // GBF font codes.
        {"<FI>added<Fi>", "<i>added</i>"},
        {"<FB>bold<Fb>", "<b>bold</b>"},
        {"<FR>words<Fr>", "<red>words</red>"},
        // References with and without a target.
        {"<reference osisRef='Gen.1.1-Gen.1.5'>x</reference>",
         R"(<ref target="GEN 1:1-5">x</ref>)"},
        {"<scripRef passage='Jud 5:1'>x</scripRef>", R"(<ref target="JDG 5:1">x</ref>)"},
        {"<reference osisRef=''>x</reference>", "x"},
        {"<reference osisRef='Gen.1.5-Gen.1.1' passage='Gen 1:1'>x</reference>", "x"},
        {"<foreign xml:lang='grc' dir='rtl'>x</foreign><foreign dir='RTL'>y</foreign>",
         R"(<foreign lang="grc" dir="rtl">x</foreign><foreign>y</foreign>)"},
        // Text is decoded, then escaped for stored markup.
        {"a & b", "a &amp; b"},
        {"&lt;i&gt;", "&lt;i&gt;"},
        {"a < b", "a &lt; b"},
        {"<![CDATA[x & y]]>", "x &amp; y"},
        {R"(<w lemma="strong:H07225" morph="x:HR">beginning</w>)",
         R"(<w strong="H7225" morph="x:HR" lemma="strong:H07225">beginning</w>)"},
        {"<w lemma='lemma.TR:logos'>x</w>", R"(<w lemma="lemma.TR:logos">x</w>)"},
        {"<w>x</w>", "<w>x</w>"},
        {"", ""},
    };
    for (auto const& c : cases) {
        // EXPECT lets the loop go on after a mismatch, so the trace is what ties a failure to its
        // record.
        SCOPED_TRACE(c.text);
        auto const rendered = render_rich(c.text);
        EXPECT_EQ(rendered.markup, c.markup);
        EXPECT_EQ(rendered.paragraph, c.paragraph);
        // A fragment wrongly captured as a note or heading would go missing from the text; these
        // two checks show where it went.
        EXPECT_TRUE(rendered.notes.empty());
        EXPECT_TRUE(rendered.headings.empty());
    }
}

// A code stands after the word it describes, so the renderer has to reach back into text it has
// already taken in. For the first row only "beginning" is wrapped, "In the" stays plain, and
// spaces between the word and its code stay outside the w element. With no word to reach back to,
// an empty w element carries the code.
TEST(RenderRich, AttachesCodesToThePrecedingWord) {
    struct Case {
        std::string_view text, markup;
    };
    // Codes starting with WT go to morph and lose both letters, so WTT-NSM leaves T-NSM; the
    // others lose only the W and go to strong. Repeats are kept: H430 followed by 0430 gives "H430
    // H430" once the leading zero is gone. A sync value is filtered item by item, so "H1 strong:G2
    // x" keeps H1 and G2 and drops x. A new attribute is added behind those the word already has,
    // as morph is behind lemma in the G3588 row.
    Case const cases[] = {
        {"In the beginning<WH7225> God<WH430>",
         R"(In the <w strong="H7225">beginning</w> <w strong="H430">God</w>)"},
        // A second code joins the word made by the first.
        {"God<WH430><WTH8799>", R"(<w strong="H430" morph="H8799">God</w>)"},
        {"God<WH430><WH0430>", R"(<w strong="H430 H430">God</w>)"},
        {"<WH430>", R"(<w strong="H430"/>)"},
        {"  <WH430>", R"(  <w strong="H430"/>)"},
        // The last word of the text before the code, inside the elements still open.
        {"<i>the good word  </i><WG18>", R"(<i>the good <w strong="G18">word</w>  </i>)"},
        {"<b>open word<WG18>", R"(<b>open <w strong="G18">word</w></b>)"},
        {R"(<w lemma="strong:G3588">the</w><WTT-NSM>)",
         R"(<w strong="G3588" lemma="strong:G3588" morph="T-NSM">the</w>)"},
        {R"(<w morph="a">x</w><sync type="morph" value="b"/>)", R"(<w morph="a b">x</w>)"},
        {R"(word<sync type="Strongs" value="H1 strong:G2 x"/>)", R"(<w strong="H1 G2">word</w>)"},
        // Codes that give nothing are dropped, and never show as text.
        {"word<WHx><WT><sync type='Strongs' value='x'/><sync type='other' value='H1'/>", "word"},
        {"a &amp; b<WH1>", R"(a &amp; <w strong="H1">b</w>)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render_rich(c.text).markup, c.markup);
    }
}

TEST(RenderRich, TakesNotesAndHeadingsOutOfTheRunningText) {
    auto const rendered = render_rich(
        "<title>Psalm <hi type='bold'>1</hi></title>a<note>b</note>c"
        "<note type='crossReference'>Gen 1:1</note>"
        "<note type='crossReference'><reference osisRef='Exod.2.1'>Ex 2</reference></note>"
        "<note type='crossReference'>see elsewhere</note>");
    // One counter serves both kinds of note, so the markers run from 1 to 4 across a footnote and
    // three cross-references. The title before "a" takes no number.
    EXPECT_EQ(
        rendered.markup,
        R"(a<note marker="1" kind="footnote"/>c<note marker="2" kind="cross-reference"/>)"
        R"(<note marker="3" kind="cross-reference"/><note marker="4" kind="cross-reference"/>)");
    // The three cross-references differ in content. Plain text that reads as a reference gets a
    // ref element of its own, a reference already marked up keeps its single ref and is not
    // wrapped again, and text that is no reference stays as it is.
    std::vector<RenderedNote> const notes = {
        {"1", "footnote", "b"},
        {"2", "cross-reference", R"(<ref target="GEN 1:1">Gen 1:1</ref>)"},
        {"3", "cross-reference", R"(<ref target="EXO 2:1">Ex 2</ref>)"},
        {"4", "cross-reference", "see elsewhere"},
    };
    EXPECT_EQ(rendered.notes, notes);
    EXPECT_EQ(rendered.headings, std::vector<std::string>{"Psalm <b>1</b>"});
}

// Covers captures that nest, come in GBF form, hold nothing or never close.
TEST(RenderRich, CapturesNestedBrokenAndGbfNotesAndHeadings) {
    struct Case {
        std::string_view text, markup;
        std::vector<std::string> notes, headings;
    };
    // A note within a note is not captured separately: its text flows into the outer one as "abc",
    // and the inner end tag must not close the outer capture. An empty note still yields an entry
    // with empty markup, so that its marker has a counterpart. Where a title opens inside an open
    // b element, the b closes in the running text and the heading does not inherit it.
    Case const cases[] = {
        {"<note>a<note>b</note>c</note>", R"(<note marker="1" kind="footnote"/>)", {"abc"}, {}},
        {"x<RF>y<Rf>z", R"(x<note marker="1" kind="footnote"/>z)", {"y"}, {}},
        {"<TS>T<Ts>x", "x", {}, {"T"}},
        {"<note/>", R"(<note marker="1" kind="footnote"/>)", {""}, {}},
        // A note inside a heading stays anchored in the heading.
        {"<title>T<note>n</note></title>", "", {"n"}, {R"(T<note marker="1" kind="footnote"/>)"}},
        // Unterminated captures still end as notes and headings, their elements closed.
        {"a<note><i>open", R"(a<note marker="1" kind="footnote"/>)", {"<i>open</i>"}, {}},
        {"<b>x<title>T", "<b>x</b>", {}, {"T"}},
        // A stray end tag of a note or heading changes nothing.
        {"a</note></title>b", "ab", {}, {}},
        // The paragraph flag is not set inside notes.
        {"<note><p>a</p></note>", R"(<note marker="1" kind="footnote"/>)", {" <p>a</p> "}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const rendered = render_rich(c.text);
        EXPECT_EQ(rendered.markup, c.markup);
        // Only the markup of each note is collected; marker and kind are already visible in the
        // expected text or heading.
        std::vector<std::string> notes;
        for (auto const& note : rendered.notes)
            notes.push_back(note.markup);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(rendered.headings, c.headings);
        // Holds for the whole table because no row has a paragraph element outside a note.
        EXPECT_FALSE(rendered.paragraph);
    }
}

TEST(FlattenRendered, PutsHeadingsFirstAndNotesInPlace) {
    EXPECT_EQ(flatten_rendered(render_rich("<title>Psalm 1</title>Blessed")),
              "<h>Psalm 1</h>Blessed");
    EXPECT_EQ(
        flatten_rendered(render_rich("a<note>b</note>c<RF>d<Rf>")),
        R"(a<note marker="1" kind="footnote">b</note>c<note marker="2" kind="footnote">d</note>)");
    // The anchor sits in the heading here, so the note's content has to be filled in there and not
    // in the running text.
    EXPECT_EQ(flatten_rendered(render_rich("<title>T<note>n</note></title>x")),
              R"(<h>T<note marker="1" kind="footnote">n</note></h>x)");
}

// Records are often broken and mixed; whatever comes in, the result must be well-formed
// stored markup made of the allowed elements only.
TEST(RenderRich, GivesValidMarkupForHostileRecords) {
    // Opening and closing tags are separate pieces, so they can overlap or stay unpaired. Others
    // are tags cut off in the middle, attribute values with quotes or angle brackets, and
    // characters that XML 1.0 forbids, such as U+0001 and U+FFFE, both as references and as raw
    // bytes. A piece with a NUL inside would need an explicit length, since a view made from a
    // literal ends at the first NUL.
    std::string_view const pieces[] = {
        "<p>",
        "</p>",
        "<p/>",
        "<note>",
        "</note>",
        "<note type='crossReference'>",
        "<RF>",
        "<Rf>",
        "<title>",
        "</title>",
        "<TS>",
        "<Ts>",
        "<q who='Jesus'>",
        "<q>",
        "</q>",
        "<q who='Jesus' sID='a'/>",
        "<q eID='a'/>",
        "<w lemma='strong:H1' morph='a\"b'>",
        "</w>",
        "<WH430>",
        "<WTH8799>",
        "<sync type='Strongs' value='G2'/>",
        "<sync type='morph' value='<&>'/>",
        "<FI>",
        "<Fi>",
        "<FR>",
        "<Fr>",
        "<b>",
        "</b>",
        "<i>",
        "</i>",
        "<hi type='bold'>",
        "</hi>",
        "<seg type='x-variant' subtype='x-2'>",
        "<seg>",
        "</seg>",
        "<script>",
        "</script>",
        "<reference osisRef='Gen.1.1'>",
        "</reference>",
        "<scripRef passage='Ps 23'>",
        "</scripRef>",
        "<foreign xml:lang='he\"x' dir='rtl'>",
        "</foreign>",
        "<br/>",
        "<CM>",
        "<CL>",
        "<lg>",
        "<milestone type='x-p'/>",
        "<!-- c -->",
        "<![CDATA[<x>&]]>",
        "&amp;",
        "&#x1;",
        "&#xFFFE;",
        "&bogus;",
        "& ",
        "< ",
        ">",
        "\"",
        "'",
        "word",
        " ",
        "\t",
        "\x01",
        "\xEF\xBF\xBE",
        "λόγος",
        "<",
        "<w",
        "</",
        "<>",
        "</ >",
        "<x y='",
        "<note/>",
        "<div type='paragraph'>",
        "</div>",
    };
    // The fixed seed repeats the same records on each run. The standard leaves the algorithm of
    // uniform_int_distribution open, so another standard library may build other records from it;
    // copy a failing record from the trace instead of relying on its round.
    std::mt19937 random(20261221);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    // A length of zero gives the empty record, which must pass as well.
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        std::string record;
        for (int count = length(random); count > 0; --count)
            record += pieces[pick(random)];
        SCOPED_TRACE(record);
        auto const rendered = render_rich(record);
        // The joined form is checked first and the parts on their own afterwards, because an
        // element left open in one part and closed in another could balance out once they are
        // joined.
        auto const flat = flatten_rendered(rendered);
        auto const valid = validate_markup(flat);
        // ASSERT ends the test at the first bad record, so that one fault is not reported
        // thousands of times.
        ASSERT_TRUE(valid) << valid.error().render() << "\n" << flat;
        for (auto const& note : rendered.notes)
            ASSERT_TRUE(validate_markup(note.markup)) << note.markup;
        for (auto const& heading : rendered.headings)
            ASSERT_TRUE(validate_markup(heading)) << heading;
    }
}

}  // namespace
}  // namespace tamsel::sword
