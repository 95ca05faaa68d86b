/*
 * Checks the conversion of RTF text to the engine's XML markup by comparing whole output strings,
 * so that one misplaced tag or space shows. Tables of input and output run through a shared
 * helper. Strong's numbers are checked a second way: a direct version of the rule must agree with
 * the incremental attacher on random sequences. Random and very long inputs have no expected
 * string; their output must parse as XML, and the stored-markup validator may object to nothing
 * but the superscript element.
 */
#include "engine/markup/rich_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/markup/rich_text_code_pages.h"
#include "engine/markup/rich_text_strongs.h"
#include "engine/markup/stored_markup.h"
#include "engine/markup/xml_content.h"

namespace tamsel {
namespace {

// Both views point at string literals, which live as long as the program; a view of a temporary
// string would dangle.
struct Case {
    std::string_view rich_text;
    std::string_view markup;
};

// A mismatch does not stop the loop, so the remaining rows still run, and the trace names the
// input that failed.
void expect_markup(std::vector<Case> const& cases) {
    for (auto const& c : cases) {
        SCOPED_TRACE(c.rich_text);
        EXPECT_EQ(rich_text_to_markup(c.rich_text), c.markup);
    }
}

// A closing brace restores the formatting that held before its group. Elements are closed and
// reopened at group boundaries: the row with "a", "b" and "c" gives three separate bold runs, the
// middle one with italics inside. Where several formats apply, bold is outermost, then italics,
// small capitals and red. Colour 6 gives red, while 2 and -6 leave the text plain. Control words
// are case-sensitive, so \B does nothing.
TEST(RichText, AppliesFormattingPerGroup) {
    expect_markup({
        {"{\\b bold} plain", "<b>bold</b> plain"},
        {"\\b x\\b0 y", "<b>x</b>y"},
        {"{\\i a}{\\i0 b}", "<i>a</i>b"},
        {"{\\b\\i\\scaps\\cf6 all}", "<b><i><sc><red>all</red></sc></i></b>"},
        {"\\cf6 x", "<red>x</red>"},
        {"\\cf2 x", "x"},
        {"\\cf-6 x", "x"},
        {"{\\b a{\\i b}c}", "<b>a</b><b><i>b</i></b><b>c</b>"},
        {"\\b\\i x\\plain y", "<b><i>x</i></b>y"},
        // A parameter that is no 32-bit number counts as absent; a lone "-" is still read.
        {"\\b-x", "<b>x</b>"},
        {"\\b0\\b99999999999 x", "<b>x</b>"},
        {"\\B x", "x"},
        // A "}" too many resets the formatting and the code page.
        {"\\b x}y", "<b>x</b>y"},
        {"\\ansicpg1255}\\'e0", "\u00e0"},
        {"{\\b open", "<b>open</b>"},
    });
}

// The space after a control word is its delimiter and is not output, which is why \par and \line
// leave none behind. Raw line breaks in the input vanish, while a control character such as U+0001
// becomes a space. Apostrophes stay as they are.
TEST(RichText, WritesBreaksAndTypographicCharacters) {
    expect_markup({
        {"a\\par b\\line c", "a<br/>b<br/>c"},
        {"a\\tab b", "a b"},
        {"\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote",
         "\u2014\u2013\u2022\u2019\u2019\u201c\u201d"},
        {"a\\~b\\_c\\-d\\:e\\|f", "a\u00a0b-cdef"},
        {"\\{x\\}\\\\", "{x}\\"},
        {"a\r\nb\x01", "ab "},
        {"a & b < c > \"q\" 'r'", "a &amp; b &lt; c &gt; &quot;q&quot; 'r'"},
        {"end\\", "end"},
    });
}

// A skipped destination takes its nested groups and its \par with it, so no break is left over.
// After \* an unknown word hides its group, but \fldrslt and \txfieldtext still show their text.
TEST(RichText, LeavesOutDestinations) {
    expect_markup({
        {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}\\par}{\\colortbl;\\red255;}x}", "x"},
        {"{\\*\\generator Riched20 10.0;\\par}y", "y"},
        {"{\\*\\fldrslt shown}", "shown"},
        {"{\\*\\foo hidden}", ""},
        {"{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}", "link"},
        {"{\\pict\\pngblip 89504e47}after", "after"},
        {"{\\*\\txfieldtext t}", "t"},
    });
}

TEST(RichText, DecodesByteAndUnicodeEscapes) {
    expect_markup({
        {"\\'e9", "\u00e9"},
        {"\\'E9\\'93", "\u00e9\u201c"},
        {"\\lang1037 \\'e0", "\u05d0"},
        {"\\ansicpg1255\\'e0\\'ca\\'d9", "\u05d0\u05ba\ufffd"},
        {"\\ansicpg1251\\'e0", "\u00e0"},
        {"{\\lang1037\\'e0}\\'e0", "\u05d0\u00e0"},
        {"\\'zz\\'+9.", "\t."},
        {"\\'e", "e"},
        {"\\u8212?", "\u2014"},
        {"\\uc0\\u8212?", "\u2014?"},
        {"\\uc2\\u8212ab c", "\u2014 c"},
        {"\\u8212\\'3f x", "\u2014 x"},
        {"\\u-3913?", "\uf0b7"},
        {"\\u55357?\\u56832?", "\U0001F600"},
        {"\\u55357?text", "\ufffdtext"},
        {"\\u56832?", "\ufffd"},
        {"\\u55357?\\u55357?\\u56832?", "\ufffd\U0001F600"},
        {"\\u55357?", "\ufffd"},
        {"\\u65534?", " "},
        {"{\\u8212?}x", "\u2014x"},
    });
}

// A superscript that is a list of numbers turns into an attribute on the last word before it;
// other superscripts stay as they are. White space after that word stays outside the element, and
// text inside an earlier superscript is passed over. A second list wraps the same word again,
// inside the first element. With no word to hold it, the list becomes an empty element.
TEST(RichText, AttachesStrongsNumbersToTheWordBefore) {
    expect_markup({
        {"In the beginning{\\super H7225}", "In the <w strong=\"H7225\">beginning</w>"},
        {"word{\\super G1 H2}", "<w strong=\"G1 H2\">word</w>"},
        {"word{\\super  H1  }", "<w strong=\"H1\">word</w>"},
        {"word {\\super H1}", "<w strong=\"H1\">word</w> "},
        {"{\\b word}{\\super H1}", "<b><w strong=\"H1\">word</w></b>"},
        {"a &amp;{\\super H1}", "a <w strong=\"H1\">&amp;amp;</w>"},
        {"word{\\super x}{\\super H2}", "<w strong=\"H2\">word</w><sup>x</sup>"},
        {"word{\\super H1}{\\super G2}", "<w strong=\"H1\"><w strong=\"G2\">word</w></w>"},
        {"x{\\super 1}", "x<sup>1</sup>"},
        {"x{\\super\\b h1}", "x<sup>h1</sup>"},
        {"x{\\super H1\tG2}", "x<sup>H1\tG2</sup>"},
        {"{\\super H1}", "<w strong=\"H1\"/>"},
        {"\\par {\\super H1}", "<br/><w strong=\"H1\"/>"},
        {"x\\super H1\\nosupersub  y", "<w strong=\"H1\">x</w> y"},
        {"{\\*\\foo {\\super H1}}", ""},
    });
}

// The pattern takes H or G with ASCII digits, separated by spaces alone. It does not trim: "H1 "
// is refused here. The bytes d9 a1 are U+0661, a digit outside ASCII, and must not match.
TEST(RichText, StrongsListPattern) {
    struct PatternCase {
        std::string_view text;
        bool matches;
    };
    PatternCase const cases[] = {{"H7225", true},   {"G1 H2", true},      {"G1   H2", true},
                                 {"h7225", false},  {"H", false},         {"H1 ", false},
                                 {"H1\tG2", false}, {"H1\n", false},      {"X1", false},
                                 {"H1a", false},    {"H\xd9\xa1", false}, {"", false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_strong_list(c.text), c.matches);
    }
}

// The rule for Strong's lists applied directly, one list at a time: the output is searched
// from its end for the last text outside `sup` that is not only white space, and its last
// word is wrapped there and then.
void attach_at_once(std::string& markup, std::string_view strongs) {
    // The scan runs backwards, so a closing sup tag enters the superscript and the opening one
    // leaves it.
    bool in_sup = false;
    auto end = markup.size();
    while (end > 0) {
        if (markup[end - 1] == '>') {
            auto const tag_start = markup.rfind('<', end - 1);
            auto const tag = markup.substr(tag_start, end - tag_start);
            in_sup = tag == "</sup>" ? true : tag == "<sup>" ? false : in_sup;
            end = tag_start;
            continue;
        }
        // Going back to the previous ">" finds where a text run starts. This relies on a literal
        // ">" in text being escaped, so that the character can only end a tag.
        auto const previous = markup.rfind('>', end - 1);
        auto const start = previous == std::string::npos ? 0 : previous + 1;
        auto const run = markup.substr(start, end - start);
        auto const body_end = run.find_last_not_of(" \t\n");
        if (!in_sup && body_end != std::string::npos) {
            // The search stays within one run, so a word split by a tag is wrapped from the tag
            // onwards. For "a b " the last letter is at 2 and the space before it at 1, so "b" is
            // wrapped and the final space stays outside.
            auto const space = run.find_last_of(" \t\n", body_end);
            auto const word_start = space == std::string::npos ? 0 : space + 1;
            markup.replace(start, end - start,
                           run.substr(0, word_start) + "<w strong=\"" + std::string(strongs) +
                               "\">" + run.substr(word_start, body_end + 1 - word_start) + "</w>" +
                               run.substr(body_end + 1));
            return;
        }
        // Blank runs and superscript text are skipped; the new end is either 0 or just after a
        // tag.
        end = start;
    }
    markup += "<w strong=\"" + std::string(strongs) + "\"/>";
}

TEST(RichText, HeldBackStrongsMatchAttachingAtOnce) {
    std::vector<std::string> const appended = {
        "word",  " ",           "a b ",     "  ", "<sup>x</sup>",  "<sup>G1 </sup>",
        "<br/>", "<b>bold</b>", "<b> </b>", "\t", "<i>it alic</i>"};
    std::mt19937 random(3056);
    for (int round = 0; round < 3000; ++round) {
        std::string at_once;
        std::string held_back;
        StrongListAttacher attacher;
        auto const steps = std::uniform_int_distribution<int>(1, 25)(random);
        for (int step = 0; step < steps; ++step) {
            // About one step in three attaches a list, so lists often follow each other with
            // little or no text between them.
            if (random() % 3 == 0) {
                // The step number makes each list unique within a round, so two lists attached in
                // the wrong order would show.
                auto const list = "H" + std::to_string(step);
                attach_at_once(at_once, list);
                attacher.attach(held_back, list);
            } else {
                // The attacher is not told about the new text; it has to find it in the string at
                // its next call.
                auto const& piece = appended[random() % appended.size()];
                at_once += piece;
                held_back += piece;
            }
        }
        // Lists may still be pending until finish is called, so the strings are compared only
        // after it.
        attacher.finish(held_back);
        ASSERT_EQ(held_back, at_once);
    }
}

// The Strong's list pattern is compiled on first use; under CTest each test has its own
// process, so these threads are the first users and must share one pattern.
TEST(RichText, ThreadsShareTheFirstUseOfThePattern) {
    // The vector has its full size before the threads start, so the references they hold stay
    // valid and each thread writes its own element without a lock.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result] { result = rich_text_to_markup("word{\\super H1}"); });
    // The results may be read only after the joins; before that the threads could still be writing
    // them.
    for (auto& thread : threads)
        thread.join();
    for (auto const& result : results)
        EXPECT_EQ(result, "<w strong=\"H1\">word</w>");
}

// The parse matters here for its success or failure alone, so the content it reports is dropped.
struct DiscardingHandler : XmlContentHandler {
    void start_element(std::string_view, bool, std::span<XmlAttribute const>) override {}
    void end_element(std::string_view) override {}
    void text(std::string_view) override {}
};

// Callers parse the output as XML content and build stored markup from it; anything but
// the superscript element must already be stored markup.
void expect_usable_markup(std::string const& rich_text) {
    auto const markup = rich_text_to_markup(rich_text);
    DiscardingHandler handler;
    auto const read = read_xml_content(markup, "root", handler);
    // A fatal failure returns from this helper only; the caller's loop goes on with its next
    // input.
    ASSERT_TRUE(read) << read.error().render() << "\ninput: " << rich_text
                      << "\nmarkup: " << markup;
    auto const valid = validate_markup(markup);
    if (!valid) {
        ASSERT_EQ(valid.error().render(), "Unsafe markup element: sup") << "input: " << rich_text;
    }
}

// Some pieces lack the closing space on purpose: "\i" followed by "word" runs together into
// another control word, and "\'" takes its digits from whatever comes next. The NUL is built by
// length, since a literal would end at it and give an empty piece.
std::vector<std::string> const rich_pieces = {
    "{",
    "}",
    "\\b ",
    "\\b0 ",
    "\\i",
    "\\scaps ",
    "\\cf6 ",
    "\\super ",
    "\\nosupersub ",
    "\\plain ",
    "\\u8212?",
    "\\u55357?",
    "\\u56832?",
    "\\u-1",
    "\\uc0",
    "\\uc3 ",
    "\\'e9",
    "\\'",
    "\\'+",
    "\\*",
    "\\fonttbl ",
    "\\fldrslt ",
    "\\par ",
    "\\lang1037 ",
    "\\ansicpg1255 ",
    "H1",
    " G22",
    "H",
    "word",
    " ",
    "&",
    "<",
    ">",
    "\"",
    "\\\\",
    "\\{",
    "\\}",
    "\\~",
    "\\",
    "\x01",
    "\xff",
    "\r\n",
    std::string(1, '\0'),
    "\\u0 ",
    "\\u65535 ",
    "x\\super H7 ",
};

TEST(RichText, ArbitraryInputGivesWellFormedMarkup) {
    for (auto const* text : {"{\\b {\\super H1}", "}}}{{{\\u55357", "\\'\\", "{\\super <&>}"})
        expect_usable_markup(text);
    // Long runs of lists with no new word between them, and deep groups: each list looks
    // back only over what came since the last one, so these stay quick.
    auto const repeated = [](std::string_view piece, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    for (auto const& text :
         {repeated("{\\super H1}", 200000), "word" + repeated("{\\super x}{\\super H1}", 100000),
          "word" + repeated(" {\\super H1}\\par ", 100000),
          repeated("{\\b", 200000) + repeated("}", 200000), repeated("\\u55357", 200000)})
        expect_usable_markup(text);
    std::mt19937 random(7225);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        auto const length = std::uniform_int_distribution<int>(1, 30)(random);
        for (int i = 0; i < length; ++i)
            text += rich_pieces[random() % rich_pieces.size()];
        expect_usable_markup(text);
    }
}

}  // namespace
}  // namespace tamsel
