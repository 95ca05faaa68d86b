/*
 * Pins the exact results of html_to_markup, decode_text_run and markup_to_text in tables of short
 * inputs. The conversion table takes each source through converting, validating and flattening, so
 * one row fixes both the stored markup and the text read back from it. A trace with the input
 * names the failing row. The final test calls the converter from several threads at once and
 * compares what they return.
 */
#include "engine/markup/html_to_markup.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/markup/markup_to_text.h"
#include "engine/markup/stored_markup.h"

namespace tamsel {
namespace {

// The converter must give balanced markup from unbalanced tags. In `<b><i>x</b>y</i>` the `</b>`
// closes the inner `i` as well, so the later `</i>` finds nothing open and is dropped, which
// leaves `y` outside both elements.
TEST(HtmlToMarkup, KeepsTheFormattingTagsAndDropsTheRest) {
    struct Case {
        std::string_view source, markup, text;
    };
    // A tag runs from `<` to the first `>`, comments included: `<!-- a > b -->x` loses `<!-- a >`
    // and keeps ` b --&gt;x`. The line break for a dropped block is held back until more text
    // follows, so `<div>a</div>\n <div>b</div><hr>` gets one `<br/>`, directly before `b`, and
    // none at the end.
    Case const cases[] = {
        {"<B>bold</B> and <em>it</em>", "<b>bold</b> and <i>it</i>", "bold and it"},
        {"<strong>x", "<b>x</b>", "x"},
        {"<b><i>x</b>y</i>", "<b><i>x</i></b>y", "xy"},
        {"</p>x", "x", "x"},
        {"a<br>b</br>c<br />d<BR/>e", "a<br/>b<br/>c<br/>d<br/>e", "a b c d e"},
        {"<h4>T</h4>", "T", "T"},
        {R"(<div class="x">T</div>)", "T", "T"},
        {"<script>x = 1</script>", "x = 1", "x = 1"},
        {"a<b</i>", "a", "a"},
        {"<p/>one<p>two", "<p>one<p>two</p></p>", "one two"},
        {"<h1>Title</h1>Text", "<h>Title</h>Text", "TitleText"},
        {"Text<H3 id=x>Title</h3>", "Text<h>Title</h>", "Text Title"},
        {"<small>Lord</small>", "<sc>Lord</sc>", "Lord"},
        {"<u>u</u><sup>1</sup><a href=\"javascript:x\">link</a>", "u1link", "u1link"},
        {"< b >x</ b >", "<b>x</b>", "x"},
        {"<<b>>x", "<b>&gt;x</b>", ">x"},
        {"<!-- note -->x", "x", "x"},
        {"<!-- a > b -->x", " b --&gt;x", "b -->x"},
        {"a < b", "a &lt; b", "a < b"},
        {"x&nbsp;y", "x y", "x y"},
        {"&amp;lt;", "&amp;lt;", "&lt;"},
        {"Caf&#233; &amp; tea", "Caf\u00E9 &amp; tea", "Caf\u00E9 & tea"},
        // One reference the XML reader does not know stops all decoding of its run.
        {"Caf&eacute; &amp; tea", "Caf&amp;eacute; &amp;amp; tea", "Caf&eacute; &amp; tea"},
        {"<i>Caf&eacute;</i> &#233;", "<i>Caf&amp;eacute;</i> \u00E9", "Caf&eacute; \u00E9"},
        {"quote \" and ' here", "quote &quot; and ' here", "quote \" and ' here"},
        {"bad\x01"
         "char",
         "bad char", "bad char"},
        {"a\r\nb&#13;", "a\nb\r", "a b"},
        {"", "", ""},
        // A dropped block leaves one line break between texts, none at the ends, and no
        // empty lines between blocks that follow one another.
        {"cooking-furnace)<hr>[Heb]", "cooking-furnace)<br/>[Heb]", "cooking-furnace) [Heb]"},
        {"GK: H3968<HR/>Derivation:", "GK: H3968<br/>Derivation:", "GK: H3968 Derivation:"},
        {"<b>x</b><hr><b>y</b>", "<b>x</b><br/><b>y</b>", "x y"},
        {"<div>a</div>\n <div>b</div><hr>", "a\n <br/>b", "a b"},
        {"<ul><li>one</li><li>two</li></ul>", "one<br/>two", "one two"},
        {"<td>1</td><td>2</td>", "1<br/>2", "1 2"},
        {"a<br><hr>b", "a<br/>b", "a b"},
        {"<p>a</p><div>b</div>", "<p>a</p><br/>b", "a b"},
        {"<div><p>a</p></div>", "<p>a</p>", "a"},
        {"a<span>b</span>", "ab", "ab"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto markup = html_to_markup(c.source);
        EXPECT_EQ(markup, c.markup);
        auto valid = validate_markup(markup);
        // The streamed part runs only when the check fails, so error() is not called on a valid
        // result.
        EXPECT_TRUE(valid) << valid.error().render();
        auto text = markup_to_text(markup);
        // This has to be an ASSERT because the next line dereferences the result. A failure here
        // ends the test, and the remaining rows are not run.
        ASSERT_TRUE(text) << text.error().render();
        EXPECT_EQ(*text, c.text);
    }
}

// One bad reference leaves the whole run as it was: in `&#0;&amp;` even the good `&amp;` stays,
// because character 0 is not allowed in XML. A lone `&` or a `]]>` has the same effect. `&nbsp;`
// is the exception and becomes a space even in a run that is otherwise left alone, as in
// `&nbsp;&eacute;`.
TEST(DecodeTextRun, DecodesAllReferencesOrNone) {
    struct Case {
        std::string_view run, text;
    };
    Case const cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#x5D0;&#1488;", "\u05D0\u05D0"},
        {"a&nbsp;&nbsp;b", "a  b"},
        {"&nbsp;&eacute;", " &eacute;"},
        {"&amp; &", "&amp; &"},
        {"&#0;&amp;", "&#0;&amp;"},
        {"&amp;]]>", "&amp;]]>"},
        {"x <y &amp;", "x <y &"},
        {"line\r\nend&amp;", "line\nend&"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.run);
        EXPECT_EQ(decode_text_run(c.run), c.text);
    }
}

// Blocks put a space before themselves but not after, so `a<l>b</l>c<br/>d` reads as `a bc d`.
// Notes are left out with everything inside them, and a nested `</note>` must not end the outer
// one: in the nested row only the final `in` remains. Attribute values give no text, and runs of
// white space, wide and no-break spaces included, shrink to one space.
TEST(MarkupToText, FlattensToOneLineOfWords) {
    struct Case {
        std::string_view markup, text;
    };
    Case const cases[] = {
        {"<p>one</p><p>two</p>", "one two"},
        {R"(In<note marker="a">skip me</note> the <w strong="H7225">beginning</w>)",
         "In the beginning"},
        {"<h>Title</h>Text", "TitleText"},
        {"Text<h>Title</h>", "Text Title"},
        {"a<l>b</l>c<br/>d", "a bc d"},
        {"<note>out<b>still out</b><note>deep</note>and out</note>in", "in"},
        {"  many \t\n spaces\u00A0and\u3000kinds  ", "many spaces and kinds"},
        {R"(<ref target="John 3:16">J</ref><w lemma="attribute text">w</w>)", "Jw"},
        {"<![CDATA[a <b>]]>&#x20;&amp;", "a <b> &"},
        {"<!-- hidden -->shown", "shown"},
        {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.markup);
        auto text = markup_to_text(c.markup);
        ASSERT_TRUE(text) << text.error().render();
        EXPECT_EQ(*text, c.text);
    }
    // Only well-formedness is checked: elements outside the stored set are read as well.
    EXPECT_EQ(markup_to_text("<span>a</span><p>b</p>").value(), "a b");
    // The input has four characters, so the missing end tag is reported at column 5, just past the
    // end of the text, and not where `b` was opened.
    auto malformed = markup_to_text("<b>x");
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error().render(), "element `b` is not closed at line 1 column 5");
}

// The tag pattern is built on first use; threads that arrive together share one copy. Each
// test runs in its own process under CTest, so this is the first use there.
TEST(HtmlToMarkup, ThreadsShareTheFirstUse) {
    // Sized before the threads start and not resized afterwards, so the captured references stay
    // valid. Each thread writes only its own element, which is why no lock is needed.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result] { result = html_to_markup("<b>x</b><br>&amp;"); });
    // Joining must come before the results are read, since it makes the writes visible here. It
    // must also come before the vector is destroyed, because destroying a joinable thread ends the
    // program.
    for (auto& thread : threads)
        thread.join();
    for (auto const& result : results)
        EXPECT_EQ(result, "<b>x</b><br/>&amp;");
}

}  // namespace
}  // namespace tamsel
