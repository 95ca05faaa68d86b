/*
 * Feeds the markup converter, validator, flattener, escaper and reference parser with random joins
 * of awkward fragments and with very long repeated shapes. The random tests check relations
 * between results, such as converted text passing the validator, because no exact output is known
 * for a random input. Each of them seeds its own generator with a fixed number, so the same build
 * sees the same inputs on every run. The last test builds its inputs by repetition and checks that
 * the calls come to an end with the expected answer.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/markup/html_to_markup.h"
#include "engine/markup/markup_to_text.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel {
namespace {

// Pieces of source text and markup that sit on the edges of the formats: tags of every
// shape, references good and bad, XML constructs, quotes, line ends, control characters,
// broken UTF-8 and characters XML does not allow.
std::vector<std::string> const pieces = {
    "<b>",
    "</b>",
    "<i>",
    "</I>",
    "<p/>",
    "<p>",
    "</p>",
    "<br>",
    "</br>",
    "<h1 class='x'>",
    "</h2>",
    "<small>",
    "</small>",
    "<strong",
    "<em>",
    "</em>",
    "<",
    ">",
    "/",
    "&",
    "&amp;",
    "&#",
    "&#x41;",
    "&#0;",
    "&#x110000;",
    "&nbsp;",
    "&eacute;",
    "&lt;",
    "]]>",
    "]]",
    "<!--",
    "-->",
    "--",
    "<![CDATA[",
    "<?xml?>",
    "<?pi x?>",
    "<!DOCTYPE x>",
    "\"",
    "'",
    "=",
    "\r",
    "\n",
    "\t",
    "\x01",
    "\x7F",
    "\xFF",
    "\xC3",
    "\xEF\xBF\xBF",
    "\u00E9",
    "\u05D0\u05B0",
    "\u00A0",
    " ",
    "text",
    "<root>",
    "</root>",
    "<note>",
    "</note>",
    "<x:b>",
    "</x:b>",
    " xmlns=\"u\"",
    " xmlns:x='u'",
    "<w strong=\"H1\">",
    "<w strong=\"Q\">",
    "</w>",
    "<ref target=\"John 3:16\">",
    "<ref target=\"nope\">",
    "</ref>",
    "<foreign dir='rtl'>",
    "</foreign>",
    "John",
    "3:16",
    "1",
    ":",
    "-",
    "\u0661",
};

// Draws how many pieces to join, from 0 to max_pieces inclusive, and then picks each one
// independently. The result can therefore be empty, and a piece can occur several times.
std::string random_text(std::mt19937& random, std::size_t max_pieces) {
    std::uniform_int_distribution<std::size_t> count(0, max_pieces);
    // Both bounds of this distribution are inclusive, so the upper one has to be size minus one to
    // stay inside the vector.
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::string text;
    for (std::size_t left = count(random); left > 0; --left)
        text += pieces[piece(random)];
    return text;
}

TEST(HostileInput, ConversionsAlwaysGiveValidMarkup) {
    std::mt19937 random(7);
    for (int round = 0; round < 50000; ++round) {
        std::string source = random_text(random, 24);
        SCOPED_TRACE(source);
        auto markup = html_to_markup(source);
        auto valid = validate_markup(markup);
        ASSERT_TRUE(valid) << markup << "\n" << valid.error().render();
        ASSERT_TRUE(markup_to_text(markup));
        auto escaped = escape_markup(source);
        ASSERT_TRUE(validate_markup(escaped)) << escaped;
        // The same escaped text must also hold inside a double-quoted attribute. A raw double
        // quote is harmless in element content and would pass the check before this one, but here
        // it would end the value early.
        ASSERT_TRUE(validate_markup("<note marker=\"" + escaped + "\"/>"));
    }
}

// The raw text goes in without conversion, so most inputs may well be refused. The last two
// results are thrown away: those calls only have to return without crashing, hanging or throwing.
TEST(HostileInput, ReadersAnswerEveryText) {
    std::mt19937 random(11);
    for (int round = 0; round < 50000; ++round) {
        std::string text = random_text(random, 16);
        SCOPED_TRACE(text);
        auto valid = validate_markup(text);
        auto flattened = markup_to_text(text);
        // The validator is the reader plus further rules, so what it accepts reads as text.
        if (valid) {
            ASSERT_TRUE(flattened);
        }
        (void)ParsedReference::parse(text);
        (void)decode_text_run(text);
    }
}

TEST(HostileInput, EscapedTextReadsBackUnchanged) {
    std::mt19937 random(13);
    for (int round = 0; round < 20000; ++round) {
        std::string text = random_text(random, 12);
        // Leave out what the escaper replaces and the line ends every XML reader normalises.
        if (!is_valid_utf8(text) || text.find_first_of("\r\x01") != std::string::npos ||
            text.find("\xEF\xBF\xBF") != std::string::npos)
            continue;
        SCOPED_TRACE(text);
        // Exactly one level of escaping must come off. A source holding `&nbsp;` is escaped to
        // `&amp;nbsp;` and has to come back as `&nbsp;`, not as a space.
        EXPECT_EQ(decode_text_run(escape_markup(text)), text);
    }
}

// Shapes that make naive readers and converters take quadratic time or deep recursion.
TEST(HostileInput, LongInputsFinish) {
    // 262144 repetitions. The longest source, the `<b><i>` one, comes to 2621440 bytes with its
    // end tags.
    constexpr std::size_t size = 1 << 18;
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (std::size_t index = 0; index < times; ++index)
            out += piece;
        return out;
    };
    std::string const sources[] = {
        std::string(size, '<'),
        repeat("<b>", size) + repeat("</i>", size),
        repeat("<b><i>", size) + repeat("</b>", size),
        repeat("&", size),
        repeat("<!--", size),
        repeat("a]]", size),
    };
    // No time is measured. A quadratic step shows up as a run that drags on, and recursion per
    // open tag as an exhausted stack.
    for (auto const& source : sources) {
        auto markup = html_to_markup(source);
        EXPECT_TRUE(validate_markup(markup));
        EXPECT_TRUE(markup_to_text(markup));
    }
    std::string many_attributes = "<w";
    for (std::size_t index = 0; index < size / 8; ++index)
        many_attributes += " a" + std::to_string(index) + "=''";
    // The second `a0` comes after 32768 distinct names, so finding it by comparing each name with
    // all earlier ones would take about half a billion steps. The first 25 characters end just
    // after the quoted name, which keeps the rest of the message out of the comparison.
    EXPECT_EQ(validate_markup(many_attributes + " a0=''/>").error().message().substr(0, 25),
              "duplicate attribute `a0` ");
    // Without the repeated name the text is well formed, so the answer now comes from the rules on
    // stored markup and names the first attribute.
    EXPECT_EQ(validate_markup(many_attributes + "/>").error().render(),
              "Unsafe markup attribute: a0");
    // Puts 32768 prefixes in scope and then uses the first one in 32768 child elements. A reader
    // that searched the bindings from the newest back would walk the whole list for each child.
    std::string declarations = "<b";
    for (std::size_t index = 0; index < size / 8; ++index)
        declarations += " xmlns:n" + std::to_string(index) + "='u'";
    declarations += ">" + repeat("<n0:b/>", size / 8) + "</b>";
    EXPECT_EQ(validate_markup(declarations).error().render(),
              "Namespaces are not allowed in stored markup");
    EXPECT_FALSE(ParsedReference::parse(repeat("1 ", size)));
}

}  // namespace
}  // namespace tamsel
