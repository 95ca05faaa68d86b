/*
 * Checks the two sides of stored markup: the validator that decides whether a fragment may be
 * kept, and the escaping that turns plain text into such a fragment. Refusals are compared by
 * their full message, which also fixes which fault is reported when a fragment has several:
 * malformed XML comes first, then comments and processing instructions, then the first fault in
 * document order. The last test joins both sides by validating escaped text, once as element
 * content and once inside an attribute.
 */
#include "engine/markup/stored_markup.h"

#include <span>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// The message is the whole rendered error, so changing its wording means changing these tables.
struct Refusal {
    std::string_view fragment, message;
};

// Taking a span lets tables of different lengths share this loop.
void expect_refusals(std::span<Refusal const> cases) {
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fragment);
        auto valid = validate_markup(c.fragment);
        // This has to be fatal, because a valid result holds no error to render on the next line.
        // It also ends the loop, so the cases after a wrongly accepted fragment are not tried.
        ASSERT_FALSE(valid);
        EXPECT_EQ(valid.error().render(), c.message);
    }
}

// Accepted along with ordinary use are the edges: an empty fragment, a strong attribute that is
// empty or blank, numbers with leading zeros, and an inner element named root. Declaring a prefix
// without using it, or setting the default namespace to nothing, leaves the elements in no
// namespace, so both pass.
TEST(ValidateMarkup, AcceptsTheFormat) {
    std::string_view const fragments[] = {
        "",
        "plain text, with &amp; &lt; &gt; &quot; &apos; &#233; &#x1F600;",
        "<![CDATA[<not> & markup]]>",
        "<b>b</b><i>i</i><h>h</h><l>l</l><p>p</p><br/><sc>sc</sc><red>red</red>",
        R"(<w strong="H7225" morph="N-ASF" lemma="&#x5E8;">w</w>)",
        "<w strong=\"G3056 H1\">x</w><w strong=\"\t G1  \t H0002 \">y</w><w strong=\"\"/>"
        "<w strong=\" \"/>",
        // Any Unicode white space separates the numbers.
        "<w strong=\"\u00A0H1\u3000G2\u2003\"/>",
        R"(<ref target="John 3:16">v</ref><ref>no target</ref>)",
        R"(<ref target="1 Sam. 3:4-10"/>)",
        R"(<note marker="a" kind="x"><note>inner</note></note><w/>)",
        R"(<foreign lang="he" dir="rtl">x</foreign><foreign dir="ltr"/>)",
        "<root>inner root</root>",
        // A namespace declaration alone changes nothing.
        R"(<b xmlns:x="urn:x">x</b><i xmlns="">y</i>)",
        "<b\n>x</b\n>",
        "<p>line\r\nend</p>",
    };
    for (auto fragment : fragments) {
        SCOPED_TRACE(fragment);
        auto valid = validate_markup(fragment);
        // The streamed part is evaluated only when the check fails, so the error is not touched on
        // a valid result.
        EXPECT_TRUE(valid) << valid.error().render();
    }
}

// Names and values are compared exactly, with case and surrounding space counting: "RTL" and "
// rtl" are both refused. For one element the name is checked first, then its namespace. A prefixed
// attribute is refused even if its local name is allowed, and the message shows the local name, as
// with xml:lang. A no-break space separates numbers, so "H", U+00A0, "1" is read as two items,
// neither of them valid.
TEST(ValidateMarkup, RefusesWithTheFirstFault) {
    Refusal const cases[] = {
        {"<span>x</span>", "Unsafe markup element: span"},
        {"<B>x</B>", "Unsafe markup element: B"},
        // Names one letter off the allowed ones.
        {"<rod/>", "Unsafe markup element: rod"},
        {"<rex/>", "Unsafe markup element: rex"},
        {"<nobe/>", "Unsafe markup element: nobe"},
        {"<rook/>", "Unsafe markup element: rook"},
        {"<bx/>", "Unsafe markup element: bx"},
        {"<so/>", "Unsafe markup element: so"},
        {"<foreigm/>", "Unsafe markup element: foreigm"},
        {"<a/>", "Unsafe markup element: a"},
        // Comments are looked for before any element.
        {"<span/><!-- c -->",
         "Processing instructions and comments are not permitted in stored markup"},
        {"<b><?pi data?></b>",
         "Processing instructions and comments are not permitted in stored markup"},
        {R"(<b xmlns="urn:x">x</b>)", "Namespaces are not allowed in stored markup"},
        {R"(<x:b xmlns:x="urn:x">x</x:b>)", "Namespaces are not allowed in stored markup"},
        // The element name is looked at before its namespace.
        {R"(<foo xmlns="urn:x"/>)", "Unsafe markup element: foo"},
        {R"(<p xmlns="urn:x"><i xmlns="">x</i></p>)",
         "Namespaces are not allowed in stored markup"},
        {R"(<foreign xml:lang="he">x</foreign>)", "Unsafe markup attribute: lang"},
        {R"(<b class="x">x</b>)", "Unsafe markup attribute: class"},
        {R"(<w target="Gen 1:1"/>)", "Unsafe markup attribute: target"},
        {R"(<w xmlns:s="urn:s" s:strong="H1"/>)", "Unsafe markup attribute: strong"},
        {R"(<foreign dir="RTL"/>)", "Invalid text direction"},
        {R"(<foreign dir=" rtl"/>)", "Invalid text direction"},
        {R"(<foreign dir=""/>)", "Invalid text direction"},
        {R"(<ref target="Foo 1:1"/>)", "Unknown book: Foo"},
        {R"(<ref target="Gen"/>)", "Invalid scripture reference: Gen"},
        {R"(<ref target="Gen 1:5-3"/>)", "Invalid reference range"},
        {R"(<w strong="H"/>)", "Invalid Strong's number"},
        {R"(<w strong="h7225"/>)", "Invalid Strong's number"},
        {R"(<w strong="H12a"/>)", "Invalid Strong's number"},
        {R"(<w strong="X1"/>)", "Invalid Strong's number"},
        {R"(<w strong="H1 G"/>)", "Invalid Strong's number"},
        {"<w strong=\"H1\u00A0G\"/>", "Invalid Strong's number"},
        {"<w strong=\"H\u00A01\"/>", "Invalid Strong's number"},
        {R"(<w strong="H&#x661;"/>)", "Invalid Strong's number"},
        // The first bad element in document order decides.
        {R"(<b><i class="x"/></b><span/>)", "Unsafe markup attribute: class"},
    };
    expect_refusals(cases);
}

// Lines and columns start at 1. An element left open is reported at the end of the input: the
// first fragment has 12 characters, so the place is column 13. A closing root tag must not match
// anything outside the fragment. Attributes are compared by namespace and local name, so x:a and
// y:a are duplicates when both prefixes are bound to "u". The reference 99999999999 does not fit
// in 32 bits and must be refused, not wrapped round to some other character.
TEST(ValidateMarkup, RefusesMalformedFragmentsWithThePlace) {
    Refusal const cases[] = {
        {"<b>x</b><i>y", "element `i` is not closed at line 1 column 13"},
        {"a&nbsp;b", "undefined entity `nbsp` at line 1 column 3"},
        {"<b>x</i>", "closing tag `i` does not match the open element `b` at line 1 column 5"},
        {"x</b>", "closing tag `b` has no start tag at line 1 column 2"},
        {"x</root><root>", "closing tag `root` has no start tag at line 1 column 2"},
        {"<?xml version=\"1.0\"?>x",
         "an XML declaration is allowed only at the start of a document at line 1 column 1"},
        {"<!DOCTYPE root>", "document type declarations are not allowed at line 1 column 1"},
        {"a < b", "expected an element name after `<` at line 1 column 4"},
        {"a & b", "`&` does not begin a reference at line 1 column 3"},
        {"a]]>b", "`]]>` is not allowed in text at line 1 column 2"},
        {"line\nx\x01", "character U+0001 is not allowed in XML at line 2 column 2"},
        {"x&#1;", "character reference to a character XML does not allow at line 1 column 2"},
        {"x&#xFFFE;", "character reference to a character XML does not allow at line 1 column 2"},
        {"x&#99999999999;",
         "character reference to a character XML does not allow at line 1 column 2"},
        {"x&#;", "malformed character reference at line 1 column 2"},
        {"\xC3(", "invalid UTF-8 at line 1 column 1"},
        {"\xEF\xBF\xBF", "character U+FFFF is not allowed in XML at line 1 column 1"},
        {R"(<b a="1" a="2"/>)", "duplicate attribute `a` at line 1 column 10"},
        {R"(<w xmlns:x="u" xmlns:y="u" x:a="" y:a=""/>)",
         "duplicate attribute `y:a` at line 1 column 35"},
        {R"(<b a="<"/>)", "`<` is not allowed in an attribute value at line 1 column 7"},
        {R"(<b a=1/>)", "expected a quoted attribute value at line 1 column 6"},
        {R"(<b a="1"c="2"/>)", "expected white space before an attribute at line 1 column 9"},
        {"<x:b/>", "unknown namespace prefix `x` at line 1 column 1"},
        {"<b:/>", "invalid qualified name `b:` at line 1 column 2"},
        {R"(<b xmlns:x=""/>)",
         "the prefix `x` cannot be bound to an empty namespace at line 1 column 4"},
        {"<!-- a -- b -->", "`--` is not allowed inside a comment at line 1 column 8"},
        {"<!-- a", "comment is not closed at line 1 column 1"},
        {"<![CDATA[x", "CDATA section is not closed at line 1 column 1"},
        {"<b", "start tag `b` is not closed at line 1 column 1"},
    };
    expect_refusals(cases);
}

// Every real text is far inside the limit; a run nested 100,000 deep once hung the page that
// laid it out. The limit counts elements inside the fragment, and a fragment that is not
// well-formed still reports that first.
TEST(ValidateMarkup, RefusesNestingPastItsDepthLimit) {
    // Opens the element the given number of times, puts the inner text in the middle and closes it
    // as often, so the result is well-formed when the inner text is.
    auto nested = [](std::string_view element, std::size_t depth, std::string_view inside = "x") {
        std::string text;
        for (std::size_t level = 0; level < depth; ++level)
            text += "<" + std::string(element) + ">";
        text += inside;
        for (std::size_t level = 0; level < depth; ++level)
            text += "</" + std::string(element) + ">";
        return text;
    };
    std::string const deep_text = "Stored markup is nested more than 256 elements deep";
    // 256 levels are the most that pass, and 257 the first to fail.
    EXPECT_TRUE(validate_markup(nested("b", 256)));
    // Depth is counted along open elements, so the paragraphs beside the chain add nothing to its
    // 256 levels.
    EXPECT_TRUE(validate_markup("<p>a</p>" + nested("note", 256) + "<p>b</p>"));
    EXPECT_EQ(validate_markup(nested("b", 257)).error().render(), deep_text);
    EXPECT_EQ(validate_markup(nested("note", 100000)).error().render(), deep_text);
    // The first fault in document order wins: here the element outside the table.
    EXPECT_EQ(validate_markup(nested("b", 300, "<span/>")).error().render(), deep_text);
    EXPECT_EQ(validate_markup("<span/>" + nested("b", 300)).error().render(),
              "Unsafe markup element: span");
    // Dropping the last four characters removes one closing tag, which leaves the outermost
    // element open.
    auto const unclosed = nested("b", 100000);
    // The run is also far too deep, yet the missing closing tag is what must be reported. Only the
    // start of the message is compared, as the column follows from the length of the run.
    EXPECT_TRUE(validate_markup(unclosed.substr(0, unclosed.size() - 4))
                    .error()
                    .render()
                    .starts_with("element `b` is not closed at line 1 column "));
}

// Escaping is not idempotent: an ampersand that already begins an entity is escaped again, so text
// must pass through once. Characters XML forbids become one space each, even the three-byte U+FFFE
// and U+FFFF, while tab, line breaks and U+007F are kept. A byte that is not valid UTF-8 becomes
// U+FFFD.
TEST(EscapeMarkup, EscapesWhatXmlReadsAsMarkup) {
    struct Case {
        std::string_view text, markup;
    };
    // The control-character literals are split because a hex escape takes in every hex digit after
    // it: "\x01b" would be the single character 1B.
    Case const cases[] = {
        {R"(a < b & "c" 'd' > e)", "a &lt; b &amp; &quot;c&quot; 'd' &gt; e"},
        {"&amp;", "&amp;amp;"},
        {"a\x01"
         "b\x1F"
         "c\x7F",
         "a b c\x7F"},
        {"\t\n\r", "\t\n\r"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "  "},
        {"λόγος בְּרֵאשִׁית", "λόγος בְּרֵאשִׁית"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_markup(c.text), c.markup);
    }
}

TEST(EscapeMarkup, EscapedTextIsValidInTextAndAttributes) {
    std::string awkward;
    // Each of these is below 0x80, so the cast gives one whole UTF-8 byte. Adding them one by one
    // lets the string hold a NUL, and the two brackets followed by ">" form the sequence that XML
    // forbids in text.
    for (char32_t c : {U'\0', U'\x01', U'&', U'<', U'>', U'"', U'\'', U']', U']', U'>', U'\t'})
        awkward.push_back(static_cast<char>(c));
    // Adds the two remaining kinds of bad input: a well-encoded character that XML forbids, and a
    // byte that is not UTF-8.
    awkward += "\xEF\xBF\xBF\xFF";
    auto escaped = escape_markup(awkward);
    EXPECT_TRUE(validate_markup(escaped));
    // The attribute is in double quotes, so an unescaped quote would end the value early; the
    // apostrophe may stay as it is.
    EXPECT_TRUE(validate_markup("<note marker=\"" + escaped + "\">" + escaped + "</note>"));
}

}  // namespace
}  // namespace tamsel
