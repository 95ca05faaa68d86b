/*
 * Tests the note sanitiser against exact outputs, long and broken input, and random joins of
 * troublesome fragments. Where the output is known it is compared as text. In the other tests
 * check_note_html parses the output again and has to find nothing to refuse, and a separate test
 * shows that this second check does refuse forbidden HTML. The style filter and the nesting
 * limiter are also called directly, because their rules are hard to see through the full
 * sanitiser.
 */
#include "engine/markup/note_sanitiser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/markup/note_sanitiser_nesting.h"
#include "engine/markup/note_sanitiser_style.h"
#include "tests/engine/markup/note_sanitiser_check.h"

namespace tamsel {
namespace {

using namespace std::string_literals;

// Plain std::string members are used so that a row can be put together at run time, as the picture
// rows do with a shared data URL.
struct Case {
    std::string input;
    std::string expected;
};

// Checks each output twice: against the expected text, and through the separate parse in
// check_note_html. The second would also expose an expected value in a table that itself breaks
// the allow-list. Both are EXPECTs, so every row runs even after a failure.
void expect_sanitised(std::vector<Case> const& cases) {
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto const output = sanitize_note_html(c.input);
        EXPECT_EQ(output, c.expected);
        EXPECT_EQ(testing::check_note_html(output), "");
    }
}

// A removed element is normally unwrapped: `font`, `form`, `iframe` and even `template` go while
// their contents stay in place. `script` and `style` are the exception and take their text with
// them, since it is code and not something the note's reader should see.
TEST(NoteSanitiser, RemovesElementsOutsideTheAllowList) {
    expect_sanitised({
        {"<p>a<script>alert(1)</script>b</p>", "<p>ab</p>"},
        {"<style>p { color: red }</style>text", "text"},
        {"<font color=\"red\">kept <b>text</b></font>", "kept <b>text</b>"},
        {"<form><input name=\"x\">inside<iframe>frame</iframe></form>", "insideframe"},
        {"a<!-- note -->b", "ab"},
        {"<table><tfoot><tr><td>f</td></tr></tfoot></table>", "<table><tr><td>f</td></tr></table>"},
        // Elements of SVG and MathML never stay, even under the name of an allowed element.
        {"<svg><a href=\"http://x.org\">link</a><style>s</style></svg>", "link"},
        {"<template><b>t</b></template>", "<b>t</b>"},
        {"<custom-tag>c</custom-tag><SPAN>s</SPAN>", "c<span>s</span>"},
    });
}

// Whether an attribute stays can depend on its element: `start` is kept on `ol` and dropped from
// `p`. A `style` attribute is filtered declaration by declaration, and when nothing is left, as
// with a lone `position: fixed`, the attribute itself goes too.
TEST(NoteSanitiser, KeepsOnlyAllowedAttributes) {
    expect_sanitised({
        {"<p onclick=\"steal()\">hi</p>", "<p>hi</p>"},
        {"<div class=\"c\" id=\"i\" title=\"t\" lang=\"he\" dir=\"rtl\">x</div>",
         "<div title=\"t\" lang=\"he\" dir=\"rtl\">x</div>"},
        {"<ul data-type=\"taskList\"><li data-checked=\"true\"><p>a</p></li></ul>",
         "<ul data-type=\"taskList\"><li data-checked=\"true\"><p>a</p></li></ul>"},
        {"<table><tbody><tr><td colwidth=\"120\" colspan=\"2\">a</td></tr></tbody></table>",
         "<table><tbody><tr><td colwidth=\"120\" colspan=\"2\">a</td></tr></tbody></table>"},
        {"<ol start=\"3\" reversed><li>x</li></ol>", "<ol start=\"3\"><li>x</li></ol>"},
        {"<p start=\"3\" data-foo=\"1\">x</p>", "<p>x</p>"},
        {"<span style=\"color: red; position: absolute\">x</span>",
         "<span style=\"color: red\">x</span>"},
        {"<span style=\"position: fixed\">x</span>", "<span>x</span>"},
    });
}

TEST(NoteSanitiser, FiltersLinksAndPictures) {
    // Shared by a row's input and its expected output, so the two cannot drift apart.
    std::string const png = "data:image/png;base64,iVBORw0KGgo=";
    expect_sanitised({
        {"<a href=\"javascript:alert(1)\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
        {"<a href=\"HTTPS://example.org\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
        {"<a href=\"notes/other.html\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
        {"<a href=\"data:text/html;base64,PHNjcmlwdD4=\">x</a>",
         "<a rel=\"noopener noreferrer\">x</a>"},
        {"<a href=\"https://example.org/?a=1&amp;b=2\" rel=\"opener\" target=\"_blank\">x</a>",
         "<a href=\"https://example.org/?a=1&amp;b=2\" rel=\"noopener noreferrer\">x</a>"},
        {"<a href=\"strong:H7225\">beginning</a>",
         "<a href=\"strong:H7225\" rel=\"noopener noreferrer\">beginning</a>"},
        {"<a href=\"tamsel:John%203%3A16\">John 3:16</a>",
         "<a href=\"tamsel:John%203%3A16\" rel=\"noopener noreferrer\">John 3:16</a>"},
        {"<a href=\"mailto:me@example.org\" hreflang=\"en\">m</a>",
         "<a href=\"mailto:me@example.org\" hreflang=\"en\" rel=\"noopener noreferrer\">m</a>"},
        {"<img src=\"https://example.org/a.png\" width=\"10\" height=\"20\">",
         "<img width=\"10\" height=\"20\">"},
        {"<img src=\"data:image/gif;base64,R0lGODlh\" alt=\"g\">", "<img alt=\"g\">"},
        {"<img src=\"DATA:image/png;base64,iVBO\">", "<img>"},
        {"<img src=\"" + png + "\" width=\"10\" height=\"20\" onload=\"x()\">",
         "<img src=\"" + png + "\" width=\"10\" height=\"20\">"},
        {"<img src=\"data:image/jpeg;base64,/9j/\"><img src=\"data:image/webp;base64,UklG\">",
         "<img src=\"data:image/jpeg;base64,/9j/\"><img src=\"data:image/webp;base64,UklG\">"},
        {"<blockquote cite=\"javascript:x\">q</blockquote>", "<blockquote>q</blockquote>"},
        {"<q cite=\"java&#9;script:x\">q</q>", "<q>q</q>"},
        {"<q cite=\"HTTPS://example.org/source\">q</q>",
         "<q cite=\"HTTPS://example.org/source\">q</q>"},
        {"<del cite=\"changes/1\" datetime=\"2024-01-01\">d</del>",
         "<del cite=\"changes/1\" datetime=\"2024-01-01\">d</del>"},
        // No scheme before the first colon, so relative.
        {"<q cite=':x://y'>q</q><q cite='1http:z'>r</q>",
         "<q cite=\":x://y\">q</q><q cite=\"1http:z\">r</q>"},
    });
}

// Text and attribute values are escaped differently: a double quote stays as it is in text and
// becomes `&quot;` in an attribute. The HTML parser drops the first line end after `<pre>`, so the
// serialiser has to write it again or each pass would lose a line. Overlapping tags come out
// nested, with the `i` of `<b>x<i>y</b>z</i>` closed and opened again. Each invalid byte becomes
// one U+FFFD, so `\xff\xfe` gives two.
TEST(NoteSanitiser, SerialisesTextAndElementsAsHtml) {
    expect_sanitised({
        {"a &amp; &lt;b&gt; \"q\" &nbsp;'", "a &amp; &lt;b&gt; \"q\" &nbsp;'"},
        {"<p title='say \"hi\" &amp; <go>'>x</p>",
         "<p title=\"say &quot;hi&quot; &amp; &lt;go&gt;\">x</p>"},
        {"line<br/>next<hr width=\"50%\"><wbr>", "line<br>next<hr width=\"50%\"><wbr>"},
        {"<pre>\n\ncode</pre>", "<pre>\n\ncode</pre>"},
        {"<p>open <b>bold", "<p>open <b>bold</b></p>"},
        {"<b>x<i>y</b>z</i>", "<b>x<i>y</i></b><i>z</i>"},
        {"plain text, not HTML at all", "plain text, not HTML at all"},
        {"", ""},
        {"caf\xc3\xa9 \xff\xfe", "caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd"},
    });
}

// The filter has to split declarations exactly where a browser would, or a property could hide
// inside what it takes for a value. Property names come out in lower case while values keep their
// case, and the kept declarations are joined with `; `.
TEST(NoteSanitiserStyle, ReadsDeclarationsAsABrowserDoes) {
    struct StyleCase {
        std::string_view input, expected;
    };
    // A semicolon ends a declaration only outside quotes, brackets, comments and escapes. In
    // `color: rgb(1, 2; position: fixed` the bracket is never closed, so everything after it
    // belongs to the colour value and no `position` property arises. A quoted string broken by a
    // line end spoils its declaration up to the next semicolon, after which `color: blue` is read
    // normally. Declarations with no colon, no value or an escape in the property name are
    // dropped.
    StyleCase const cases[] = {
        {"color: red; position: absolute", "color: red"},
        {"COLOR: Red ; Font-Size:12px !important;", "color: Red; font-size: 12px !important"},
        {"color: red; /* ; position: fixed */ line-height: 2", "color: red; line-height: 2"},
        {"font-family: \"a;position:fixed\"; top: 0", "font-family: \"a;position:fixed\""},
        {"font-family: 'x\\'; position: fixed'", "font-family: 'x\\'; position: fixed'"},
        {"color: rgb(1, 2; position: fixed", "color: rgb(1, 2; position: fixed"},
        {"color: red\\; position: fixed", "color: red\\; position: fixed"},
        {"font-family: \"broken\n; color: blue", "color: blue"},
        {"\\63olor: red; color: blue", "color: blue"},
        {"color red; margin-left: 1em; text-align:", "margin-left: 1em"},
        {"@import url(x); background-color: #fff", "background-color: #fff"},
        {"background-image: url(javascript:alert(1)); color: red", "color: red"},
        {";;;", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(filter_note_style(c.input), c.expected);
    }
}

// The second check must itself refuse what the allow-list refuses, or it proves nothing.
TEST(NoteSanitiser, SecondCheckRefusesWhatTheAllowListRefuses) {
    // These go straight to the second check without being sanitised. In the last row the parser
    // ignores the `td` tags because they stand outside a table, so what gets refused is `colwidth`
    // on the `li`.
    char const* const refused[] = {
        "<script>x</script>",
        "<font>x</font>",
        "<!-- c -->",
        "<p class=\"c\">x</p>",
        "<a href=\"http://x\">no rel</a>",
        "<a href=\"javascript:1\" rel=\"noopener noreferrer\">x</a>",
        "<a rel=\"opener\">x</a>",
        "<img src=\"http://x/a.png\">",
        "<q cite=\"vbscript:x\">q</q>",
        "<span style=\"color: red; position: fixed\">x</span>",
        "<svg><a></a></svg>",
        "<td colwidth=\"1\"></td><ol><li colwidth=\"1\">x</li></ol>",
    };
    for (auto const* html : refused) {
        SCOPED_TRACE(html);
        // Only the fact of a refusal is tested, not its reason, so the wording of the descriptions
        // can change freely.
        EXPECT_NE(testing::check_note_html(html), "");
    }
}

// Reserves the full length first, so the inputs of 100000 pieces are built without repeated
// copying.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// No exact output is given for these inputs. What counts is that the sanitiser returns, and that
// the parser finds nothing in the result beyond the allow-list. The repeated shapes near the end
// add great depth and length, such as 100000 open `div` tags.
TEST(NoteSanitiser, HostileInputGivesOnlyAllowedHtml) {
    // The rows that contain `\0` carry the `s` suffix, which keeps the full length. A plain
    // literal would be cut at the first null character, leaving only `<scr` of the first such row.
    std::vector<std::string> const inputs = {
        "<img src=x onerror=alert(1)>",
        "<img/src=\"x\"/onerror=alert(1)>",
        "<a href=\"jav&#x09;ascript:alert(1)\">x</a>",
        "<a href=\" javascript:alert(1)\">x</a><a href=\"&#106;avascript:1\">y</a>",
        "<a href=\"http://x\" onmouseover=\"alert(1)\">x</a>",
        "<a href=\"http://a\"><a href=\"javascript:b\">nested</a></a>",
        "<svg><script>alert(1)</script><a xlink:href=\"javascript:1\">s</a></svg>",
        "<svg><p><style><img src=x onerror=alert(1)></style></p></svg>",
        "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
        "<math><mi><a href=javascript:1>m</a></mi></math>",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
        "<form><form><input name=x></form>after</form>",
        "<form id=a><form id=b><button formaction=javascript:1>go</button>",
        "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>",
        "<object data=\"javascript:alert(1)\"><embed src=\"javascript:1\">",
        "<base href=\"javascript:/\"><meta http-equiv=refresh content=\"0;url=javascript:1\">",
        "<link rel=stylesheet href=\"http://x/s.css\"><div style=\"behavior: url(x.htc)\">",
        "<div style=\"color: red; /* ; position: fixed */\">c</div>",
        "<div style='font-family: \"a;position:fixed\"'>f</div>",
        "<div style=\"x:expression(alert(1)); COLOR: red; Position: fixed\">e</div>",
        "&#x110000; &#0; &amp &lt &#xD800; &unknown; &#x; &#; &#99999999999; &",
        "<![CDATA[<script>alert(1)</script>]]>",
        "<template><script>alert(1)</script><img src=x onerror=1></template>",
        "<textarea><script>alert(1)</script></textarea>",
        "<title><img src=x onerror=1></title><xmp><img src=x onerror=1></xmp>",
        "<plaintext><a href=javascript:1>x</a>",
        "<select><option><style></style><img src=x onerror=1></select>",
        "<table><tr><td><svg><foreignObject><a href=\"javascript:1\">f</a>",
        "<table><a href=\"javascript:1\">fostered</a><tr><td>c</td></tr></table>",
        "<<script>script>alert(1)<</script>/script>",
        "</p></br></div></a><p",
        "<a href=\"strong:H1\" rel=\"opener\" rel=\"x\" href=\"javascript:1\">dup</a>",
        "<img src=\"data:image/svg+xml;base64,PHN2Zz4=\"><img src=\"data:image/png;base64,x\" "
        "onload=1>",
        "<scr\0ipt>alert(1)</script><b title=\"\0\">\0nul</b>"s,
        "<b>\0</b>"s,
        "\xff<b\xfe>\xc3</b>\xed\xa0\x80",
        "<div id=\"x\" class=\"y\" data-foo=\"z\" data-type=\"taskList\" data-checked=\"1\">",
        "<isindex action=javascript:1><image src=x onerror=1><keygen autofocus onfocus=1>",
        "<details open ontoggle=alert(1)><summary>s</summary></details>",
        repeated("<div>", 100000),
        repeated("<b>", 100000),
        repeated("<li><ul>", 50000),
        repeated("<table><tr><td>", 30000),
        repeated("<form>", 50000),
        repeated("<svg>", 50000),
        repeated("<a href=\"javascript:1\">", 50000),
        repeated("<p><b title=t>", 20000) + "text",
        repeated("&#x", 50000),
        repeated("<div style=\"", 20000),
    };
    for (auto const& input : inputs) {
        // Limits the trace to 80 characters, since some inputs run to hundreds of thousands.
        // Shorter inputs are shown whole.
        SCOPED_TRACE(input.substr(0, 80));
        auto const output = sanitize_note_html(input);
        EXPECT_EQ(testing::check_note_html(output), "");
        // A plain text search that needs no parser, so it does not depend on how Gumbo reads the
        // output.
        EXPECT_EQ(output.find("<script"), std::string::npos);
    }
}

TEST(NoteSanitiser, LimitsNestingOnlyWhereItIsDeep) {
    // Exactly as many open tags as the limit allows, which must come back byte for byte. This pins
    // the limit as inclusive.
    std::string const shallow = repeated("<div>", note_nesting_limit) + "x";
    EXPECT_EQ(limit_tag_nesting(shallow), shallow);
    // Closed elements, implied end tags and void elements do not add up.
    std::string const flat = repeated("<p>a<li>b<br><td>c<div>d</div>", 2000);
    // Each round leaves `p`, `li` and `td` without an end tag, 6000 in all. A limiter that merely
    // counted start tags minus end tags would begin to escape here.
    EXPECT_EQ(limit_tag_nesting(flat), flat);

    // Two tags past the limit, to show that escaping goes on after the first excess tag.
    std::string const deep = repeated("<div>", note_nesting_limit + 2) + "x";
    std::string const limited = limit_tag_nesting(deep);
    // The tags past the limit are turned into text by escaping their `<` alone; the `>` needs no
    // escape to stop them being read as tags. Nothing is deleted, so the reader of the note still
    // sees them.
    EXPECT_EQ(limited, repeated("<div>", note_nesting_limit) + "&lt;div>&lt;div>x");
    auto const output = sanitize_note_html(deep);
    // The full sanitiser parses the limited text and writes it out again. The serialiser escapes
    // `>` as well, so the searched text has `&gt;` where the limiter left a bare `>`.
    EXPECT_NE(output.find("&lt;div&gt;&lt;div&gt;x"), std::string::npos);
}

// Pieces that hostile notes are made of; random joins of them reach the parser's odd corners.
std::vector<std::string> const hostile_pieces = {
    "<a href=\"",
    "javascript:",
    "http://x",
    "\">",
    "<img src=",
    "data:image/png;base64,AA",
    " onerror=alert(1)",
    "<svg>",
    "</svg>",
    "<math>",
    "<style>",
    "</style>",
    "<script>",
    "</script>",
    "<table>",
    "<tr>",
    "<td>",
    "</table>",
    "<form>",
    "</form>",
    "<p>",
    "</p>",
    "<b>",
    "</b>",
    "<!--",
    "-->",
    "<![CDATA[",
    "]]>",
    "<template>",
    "</template>",
    "<xmp>",
    "<noscript>",
    "<textarea>",
    "<select>",
    "<option>",
    "\"",
    "'",
    ">",
    "<",
    "&",
    "&#x6a;",
    "&lt;",
    " style=\"color:red;position:fixed\"",
    "<span ",
    "<foreignObject>",
    "<desc>",
    "<mglyph>",
    "<mtext>",
    "<li>",
    "<ul>",
    "text",
    " ",
    "\n",
    "=",
    "/",
    "<q cite=\"",
    "vbscript:",
    "<iframe>",
    "<plaintext>",
    "<frameset>",
    "<body onload=x>",
    "<html>",
    "\0"s,
    "\xff",
    "<a ",
    " rel=",
    " href=",
    "<colgroup>",
    "<col span=2>",
    "<caption>",
    "<br/>",
};

// Joins fragments at random, so tags, attributes and quotes are cut off in places no hand-written
// row covers. The output is then sanitised once more and checked again. That second pass only has
// to give permitted HTML; it is not compared with the first output.
TEST(NoteSanitiser, RandomHostileJoinsGiveOnlyAllowedHtml) {
    std::mt19937 random(20240521);
    for (int round = 0; round < 4000; ++round) {
        std::string input;
        // Both bounds are inclusive, so an input has 1 to 40 pieces and is never built from none.
        auto const length = std::uniform_int_distribution<int>(1, 40)(random);
        for (int i = 0; i < length; ++i)
            input += hostile_pieces[random() % hostile_pieces.size()];
        auto const output = sanitize_note_html(input);
        auto const problem = testing::check_note_html(output);
        // An ASSERT stops at the first bad round and prints both texts. The input can be copied
        // from there into a fixed row of the tests above.
        ASSERT_EQ(problem, "") << "input: " << input << "\noutput: " << output;
        // What passed once passes again unchanged in what it allows.
        ASSERT_EQ(testing::check_note_html(sanitize_note_html(output)), "") << input;
    }
}

}  // namespace
}  // namespace tamsel
