/*
 * Fixes what a reading of one marked-up record contains: the running text, the lists gathered from
 * tags, the tagged words, the variants and the escaped text. Most tests give tokenize_markup a
 * short record and compare the result member by member. Variants get more care, as read_variants
 * finds them by a separate way in and has to agree with the full reading. Many records are
 * unbalanced on purpose, because broken markup must still give a defined reading.
 */
#include "converters/sword/markup_reading.h"

#include <gtest/gtest.h>

namespace tamsel::sword {
namespace {

using Texts = std::vector<std::string>;

TEST(TokenizeMarkup, ReadsRunningTextAndWhatTheMarkupSays) {
    struct Case {
        std::string_view text;
        std::string plain;
        // Every list is compared in full, so a row also states what must not be collected.
        Texts strongs, footnotes, morphology, headings, red_letter;
    };
    // Strong's numbers are normalised: "H07225" loses its zero and "H9999x" its suffix. A tag of
    // the form <WH430> adds to strongs, while <WTH8799> adds H8799 to morphology. An empty note
    // still counts as one empty footnote. Words of Jesus are collected from a q element with
    // content, across a nested q, but not from the sID and eID milestone pair. Paragraph and line
    // breaks become a single space. Character data is taken literally, so its "&amp;" is not
    // decoded.
    Case const cases[] = {
        {"In the <w lemma='strong:H07225 strong:H9999x' morph='HR'>beginning</w>",
         "In the beginning",
         {"H7225", "H9999"},
         {},
         {"HR"},
         {},
         {}},
        // Only the outermost note of a nest collects text.
        {"a<note>b <note>c</note> d</note>e", "ae", {}, {"b c d"}, {}, {}, {}},
        {"a<RF>note<Rf>b", "ab", {}, {"note"}, {}, {}, {}},
        {"<note/>", "", {}, {""}, {}, {}, {}},
        {"a<note>open to the end", "a", {}, {"open to the end"}, {}, {}, {}},
        {"<title>Psalm <hi>1</hi></title>Text", "Text", {}, {}, {}, {"Psalm 1"}, {}},
        {"<TS>Title<Ts>x", "x", {}, {}, {}, {"Title"}, {}},
        // "</title>" does not match the open script, so everything after stays suppressed.
        {"<title>a<script>b</title>c", "", {}, {}, {}, {"a"}, {}},
        {"<script>x</script>after<style>hidden", "after", {}, {}, {}, {}, {}},
        {"<q who='Jesus'>Follow me</q>", "Follow me", {}, {}, {}, {}, {"Follow me"}},
        {"<q who='Jesus' sID='1'/>I am<q eID='1'/>", "I am", {}, {}, {}, {}, {}},
        {"<q who='Jesus'>a <q>b</q> c</q> d", "a b c d", {}, {}, {}, {}, {"a b c"}},
        {"<q who='Peter'>x</q>", "x", {}, {}, {}, {}, {}},
        {"<FR>I am<Fr> here", "I am here", {}, {}, {}, {}, {"I am"}},
        {"<FR>to the end", "to the end", {}, {}, {}, {}, {"to the end"}},
        {"<p>one</p><p>two</p>", "one two", {}, {}, {}, {}, {}},
        {"one<br/>two<CM>three<CL>four<lb/>five", "one two three four five", {}, {}, {}, {}, {}},
        {"x<WH430>y<WTH8799>", "xy", {"H430"}, {}, {"H8799"}, {}, {}},
        {"</WH430>x<WT>", "x", {}, {}, {}, {}, {}},
        {"<sync type='Strongs' value='G1 G2'/>", "", {"G1", "G2"}, {}, {}, {}, {}},
        {"<sync type='MORPH' value=''/><sync type='morph' value='V-PAI'/>",
         "",
         {},
         {},
         {"", "V-PAI"},
         {},
         {}},
        // Numbers inside a note are not the verse's numbers.
        {"a<note><w lemma='strong:G1'>b</w><WH2></note>", "a", {}, {"b"}, {}, {}, {}},
        {"<![CDATA[a &amp; b]]> c", "a &amp; b c", {}, {}, {}, {}, {}},
        {"", "", {}, {}, {}, {}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto reading = tokenize_markup(c.text);
        EXPECT_EQ(reading.plain_text, c.plain);
        EXPECT_EQ(reading.strongs, c.strongs);
        EXPECT_EQ(reading.footnotes, c.footnotes);
        EXPECT_EQ(reading.morphology, c.morphology);
        EXPECT_EQ(reading.headings, c.headings);
        EXPECT_EQ(reading.red_letter, c.red_letter);
    }
}

// A word's text has its blanks collapsed and inner tags dropped. The lemma loses its "strong:"
// prefix, but morph is only split at blanks and keeps its own. A self-closing w gives a word
// without text, and one left open runs to the end of the record. Word tags add no space, hence
// "highandopen" in the plain text.
TEST(TokenizeMarkup, CollectsTaggedWords) {
    auto reading = tokenize_markup(
        "<w lemma='strong:H430' morph='strongMorph:TH8804 x'>God  <i>most</i> high</w>"
        "<w lemma='strong:G5'/>and<w>open");
    ASSERT_EQ(reading.words.size(), 3u);
    EXPECT_EQ(reading.words[0],
              (ReadingWord{"God most high", {"H430"}, {"strongMorph:TH8804", "x"}}));
    EXPECT_EQ(reading.words[1], (ReadingWord{"", {"G5"}, {}}));
    EXPECT_EQ(reading.words[2], (ReadingWord{"open", {}, {}}));
    EXPECT_EQ(reading.plain_text, "God most highandopen");
}

// The conversion asks for variants alone and skips records where no seg tag can stand;
// every record must give what the whole reading gives.
TEST(ReadVariants, FindsWhatTheWholeReadingFinds) {
    // Covers spellings that a quick search for a seg tag could misjudge: upper and mixed case, a
    // tab or no-break space before the name, stray slashes, a split name, and a tag inside an
    // attribute value. The expected results are not spelled out, since the full reading serves as
    // the reference.
    std::string_view const texts[] = {
        "",
        "no tags, a segment of text",
        "<w lemma='strong:H1'>x</w><seg type='x-nested'>y</seg>",
        "a<seg type='x-variant' subtype='x-1'>b</seg><seg type='x-variant' subtype='x-2'>c</seg>",
        "<SEG type='x-variant' subtype='x-2'>upper</SEG><Seg type='x-variant'>mixed</sEg>",
        "</ seg><//seg type='x-variant'>x</seg>",
        "<note><seg type='x-variant' subtype='x-2'>in a note</seg></note>",
        "<title><seg type='x-variant' subtype='x-2'>in a title</seg></title>",
        "<s eg type='x-variant'>split</s>",
        "<\tseg type='x-variant' subtype='x-2'>tab</seg>< seg type='x-variant'>not a tag</seg>",
        "<\u00A0seg type='x-variant' subtype='x-2'>no-break space</seg>",
        "<w lemma='<seg type=\"x-variant\">'>inside a value</w>",
        "x<seg type='x-variant'>left open",
    };
    for (auto text : texts) {
        SCOPED_TRACE(text);
        auto const whole = tokenize_markup(text).variants;
        auto const alone = read_variants(text);
        // Equal sizes must be certain before the loop indexes both lists.
        ASSERT_EQ(alone.size(), whole.size());
        for (std::size_t index = 0; index < whole.size(); ++index) {
            EXPECT_EQ(alone[index].subtype, whole[index].subtype);
            EXPECT_EQ(alone[index].raw_markup, whole[index].raw_markup);
        }
    }
    // The loop above would also pass if both ways found nothing, so this states outright that an
    // upper-case tag counts.
    EXPECT_EQ(read_variants("<SEG type='x-variant' subtype='x-2'>upper</SEG>").size(), 1u);
}

TEST(TokenizeMarkup, KeepsVariantReadingsWithTheirOwnReading) {
    auto reading = tokenize_markup(
        "a<seg type='x-variant' subtype='x-1'>b</seg>"
        "<seg type='x-variant' subtype='x-2'>c <seg>in</seg><note>n</note> a < b</seg>d");
    // The x-1 variant stays in the running text, while the x-2 variant is left out together with
    // its footnote. Both are still listed as variants.
    EXPECT_EQ(reading.plain_text, "abd");
    EXPECT_TRUE(reading.footnotes.empty());
    ASSERT_EQ(reading.variants.size(), 2u);
    EXPECT_EQ(reading.variants[0].subtype, "x-1");
    EXPECT_EQ(reading.variants[0].raw_markup, "b");
    EXPECT_EQ(reading.variants[0].reading.plain_text, "b");
    EXPECT_EQ(reading.variants[1].subtype, "x-2");
    // The raw text comes from the pre-processed record.
    EXPECT_EQ(reading.variants[1].raw_markup, "c <seg>in</seg><note>n</note> a &lt; b");
    EXPECT_EQ(reading.variants[1].reading.plain_text, "c in a < b");
    EXPECT_EQ(reading.variants[1].reading.footnotes, Texts{"n"});

    // A variant inside a variant's text is not looked for again, and one left open runs
    // to the end of the record.
    auto open = tokenize_markup("x<seg type='x-variant'>y<seg type='x-variant'>z</seg>");
    ASSERT_EQ(open.variants.size(), 1u);
    EXPECT_EQ(open.variants[0].subtype, "");
    EXPECT_EQ(open.variants[0].raw_markup, "y<seg type='x-variant'>z</seg>");
    EXPECT_TRUE(open.variants[0].reading.variants.empty());
    EXPECT_EQ(open.variants[0].reading.plain_text, "yz");
    // A variant without a subtype is kept out of the running text as well, and being open it takes
    // the rest of the record with it.
    EXPECT_EQ(open.plain_text, "x");

    // Nested readings do not collect variants at all.
    auto nested =
        tokenize_markup("<seg type='x-variant' subtype='x-2'>c</seg>", ReadingLevel::Nested);
    EXPECT_TRUE(nested.variants.empty());
    EXPECT_EQ(nested.plain_text, "c");
}

// Entities are decoded first and the result is then escaped, so "&amp;" comes out once and not as
// "&amp;amp;". A bare ampersand therefore gives the same escaped text as a written entity.
TEST(TokenizeMarkup, SanitizesThePlainText) {
    auto reading = tokenize_markup("Tom &amp; Jerry's &lt;b&gt; \"x\"");
    EXPECT_EQ(reading.plain_text, "Tom & Jerry's <b> \"x\"");
    EXPECT_EQ(reading.sanitized, "Tom &amp; Jerry&#39;s &lt;b&gt; &quot;x&quot;");
    EXPECT_EQ(tokenize_markup("Tom & Jerry's").sanitized, "Tom &amp; Jerry&#39;s");
}

}  // namespace
}  // namespace tamsel::sword
