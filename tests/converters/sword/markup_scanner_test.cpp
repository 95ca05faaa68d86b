/*
 * Runs text through the markup scanner and its helper functions and compares the results with
 * exact expected values. The scanner cases go through scan, which preprocesses the text, feeds it
 * to scan_markup and lets a consumer flatten the callbacks into one line, so the order and the
 * content of the events are checked together. The later tests call the decoding, number,
 * whitespace and element helpers directly. The element helpers get tags built by hand, so their
 * results do not depend on the scanner.
 */
#include "converters/sword/markup_scanner.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace tamsel::sword {
namespace {

// Writes what the scanner delivers as one line: text runs in brackets, character data in
// braces, tags with their flags, names and attributes.
class Recorder final : public MarkupConsumer {
  public:
    std::string events;
    void text(std::string_view decoded) override { events += "[" + std::string(decoded) + "]"; }
    void character_data(std::string_view raw) override { events += "{" + std::string(raw) + "}"; }
    // Values are written without quotes and as the scanner stored them, so <a x="1"> and <a x=1>
    // look alike here, and 'it&apos;s' shows up as it's.
    void tag(MarkupTag const& tag) override {
        events += "<";
        if (tag.closing)
            events += "/";
        events += tag.name;
        for (auto const& [name, value] : tag.attributes)
            events += " " + name + "=" + value;
        if (tag.self_closing)
            events += "/";
        events += ">";
    }
};

std::string scan(std::string_view text) {
    Recorder recorder;
    // The preprocessed string is a temporary that lives until scan_markup returns. The recorder
    // copies each view into its own string during the callback, so no view is read after that.
    scan_markup(preprocess_markup(text), recorder);
    return recorder.events;
}

TEST(MarkupScanner, DeliversTextTagsAndCharacterData) {
    struct Case {
        std::string_view text, events;
    };
    // A "<" that opens no tag stays text, as in "a < b", but an unfinished tag, comment or CDATA
    // section drops the rest: "text <w lemma=" leaves "[text ]". A ">" inside quotes does not end
    // a tag, which is why "<a b='x>" is unfinished and yields nothing. An attribute without a
    // value ("compact") is left out, and one without a name ends the list, so "<a =1 b=2>" loses b
    // as well.
    Case const cases[] = {
        {"a < b", "[a < b]"},
        {"a <b>", "[a ]<b>"},
        {"text <w lemma=", "[text ]"},
        {"x > y", "[x > y]"},
        {"<w morph=\"a>b\">", "<w morph=a>b>"},
        {"<!-- note -->x", "[x]"},
        {"a<!-- open", "[a]"},
        {"<!-->x", "[x]"},
        {"<![CDATA[a &amp; b]]>c", "{a &amp; b}[c]"},
        {"<![CDATA[open", ""},
        {"<?xml version='1.0'?><!DOCTYPE x>y", "[y]"},
        {"<br/>|<br />|<br/ >", "<br/>[|]<br/>[|]<br/>"},
        {"</ note>", "</>"},
        {"<//p>", "</p>"},
        {"</x/>", "</x/>"},
        {"<>", "<>"},
        {"<hi TYPE='bold' compact rend=italic>", "<hi type=bold rend=italic>"},
        {"<w lemma=strong:H1/>", "<w lemma=strong:H1/>"},
        {"<a x=\"1\"y='2'>", "<a x=1 y=2>"},
        {"<a =1 b=2>", "<a>"},
        {"<a b = 'it&apos;s' c=\"open\">", "<a b=it's c=open>"},
        {"<a b='x>", ""},
        {"<WH7225>beginning<Fi>", "<WH7225>[beginning]<Fi>"},
        {"\xE2\x80\x83<p\xE2\x80\x83x='1'>", "[\xE2\x80\x83]<p x=1>"},
        // One tag record serves the whole scan: nothing of a tag stays for the next.
        {"<Seg TYPE='x' subType=\"y&amp;z\" n=3>a<b c='longer than any short string'>b<i>c</I>",
         "<Seg type=x subtype=y&z n=3>[a]<b c=longer than any short string>[b]<i>[c]</I>"},
        {"<a x='1' y='2'/><a/>&lt;<a y='&#65;'>", "<a x=1 y=2/><a/>[<]<a y=A>"},
    };
    for (auto const& c : cases) {
        // Names the input in the failure message, as the expectation below is one line shared by
        // the whole table.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan(c.text), c.events);
    }
}

TEST(MarkupScanner, TagOffsetsPointIntoThePreprocessedText) {
    struct Offsets final : MarkupConsumer {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        void text(std::string_view) override {}
        void character_data(std::string_view) override {}
        void tag(MarkupTag const& tag) override { found.emplace_back(tag.start, tag.end); }
    } offsets;
    // The bare "<" grows to "&lt;", three bytes more, so "<seg>" starts at 8 here and at 5 in the
    // raw text. Offsets are therefore usable with this string and not with the input of
    // preprocess_markup.
    std::string text = preprocess_markup("a < b<seg>c</seg>");
    EXPECT_EQ(text, "a &lt; b<seg>c</seg>");
    scan_markup(text, offsets);
    // Stops the test on a wrong count, because the lines below index both entries.
    ASSERT_EQ(offsets.found.size(), 2u);
    // The end offset is one past the ">": the tag runs from 8 to 13, which gives a length of 5.
    EXPECT_EQ(text.substr(offsets.found[0].first, offsets.found[0].second - offsets.found[0].first),
              "<seg>");
    EXPECT_EQ(text.substr(offsets.found[1].first), "</seg>");
}

TEST(DecodeEntities, DecodesKnownReferencesAndKeepsTheRest) {
    struct Case {
        std::string_view text, decoded;
    };
    // Decoding is a single pass: "&amp;lt;" becomes "&lt;" and is not decoded again. Control
    // characters given by number vanish, except for tab, the line and page breaks and U+0085.
    // Surrogates and numbers above 0x10FFFF stay as written. 4294967296 is 2^32 and would wrap to
    // 0 in 32 bits, and a 0 would be removed, so the kept text shows that the overflow is noticed.
    Case const cases[] = {
        {"&amp;lt;", "&lt;"},
        {"&&amp;", "&&amp;"},
        {"&#65;&#x41;&#X41;&#+65;&#x+41;", "AAAAA"},
        {"a&#0;b&#x7;c&#127;d&#x9f;e", "abcde"},
        {"&#9;&#10;&#11;&#12;&#13;&#x85;", "\t\n\v\f\r\xC2\x85"},
        {"&#xD800;&#x110000;&#4294967296;&#99999999999;",
         "&#xD800;&#x110000;&#4294967296;&#99999999999;"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&nbsp;", " "},
        {"&copy;&AMP;&;&#;&#x;&#12a;", "&copy;&AMP;&;&#;&#x;&#12a;"},
        {"&verylongentityname;", "&verylongentityname;"},
        // The name between "&" and ";" may hold 15 characters; with more, the "&" stays
        // and the reference inside the name is decoded.
        {"&aaaaaaaaaaa&amp;", "&aaaaaaaaaaa&amp;"},
        {"&aaaaaaaaaaaa&amp;", "&aaaaaaaaaaaa&"},
        {"& no reference", "& no reference"},
        {"&quot;&apos;&gt;&ndash;&mdash;&lsquo;&rsquo;&ldquo;&rdquo;",
         "\"'>\u2013\u2014\u2018\u2019\u201C\u201D"},
        {"&#x3b1;&#946;", "\u03B1\u03B2"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode_entities(c.text), c.decoded);
    }
}

TEST(DecodeEntities, ReferenceNameLimitCountsCharactersNotBytes) {
    // Fifteen Greek letters (30 bytes) still form a name; sixteen do not, and the "&" stays.
    std::string fifteen, sixteen;
    for (int index = 0; index < 15; ++index)
        fifteen += "\u03B1";
    sixteen = fifteen + "\u03B1";
    EXPECT_EQ(decode_entities("&" + fifteen + ";"), "&" + fifteen + ";");
    // After the "&" that stays, decoding goes on behind it, so the "&amp;" at the end still
    // becomes "&".
    EXPECT_EQ(decode_entities("&" + sixteen + ";&amp;"), "&" + sixteen + ";&");
}

TEST(NormalizeStrong, GivesCanonicalNumbersOrNothing) {
    struct Case {
        std::string_view token;
        std::optional<std::string> number;
    };
    // A prefix up to the last colon is ignored ("a:b:G5"), as are a letter after the digits and
    // leading zeros, though "G0" keeps its one zero. The limit is the largest 32-bit value and
    // applies to the number, not to its length: "H4294967296" is refused while twenty digits that
    // amount to 1 give "H1".
    Case const cases[] = {
        {"strong:H07225", "H7225"},
        {"g3588", "G3588"},
        {"H1254a", "H1254"},
        {"strong:G0", "G0"},
        {" H0430 ", "H430"},
        {"strong:h12", "H12"},
        {"H4294967295", "H4294967295"},
        {"H4294967296", std::nullopt},
        {"H99999999999", std::nullopt},
        {"lemma.TR:logos", std::nullopt},
        {"H", std::nullopt},
        {"", std::nullopt},
        {"strong:", std::nullopt},
        {"X12", std::nullopt},
        {"a:b:G5", "G5"},
        {"H00000000000000000001", "H1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(normalize_strong(c.token), c.number);
    }
    // Tokens that hold no number are skipped, the double space adds no entry, and order and
    // repeats are kept, so H7225 appears twice.
    EXPECT_EQ(collect_strongs("strong:H07225 lemma.TR:x  strong:H9999x H7225"),
              (std::vector<std::string>{"H7225", "H9999", "H7225"}));
}

TEST(CollapseWhitespace, JoinsPiecesWithSingleSpaces) {
    // Unicode spaces count as well as ASCII ones: the no-break space here, and below the
    // ideographic space, the line separator and U+0085.
    EXPECT_EQ(collapse_whitespace("  a \u00A0 b\n"), "a b");
    EXPECT_EQ(collapse_whitespace(" \t\u3000 "), "");
    EXPECT_EQ(collapse_whitespace("a\u2028b\u0085c"), "a b c");
}

TEST(ElementClasses, CompareWrittenNamesExactlyAndOthersFolded) {
    // Fills both spellings of the name, because some checks fold case and others need the written
    // form. A tag with only one of them set would give wrong answers for half of the cases below.
    auto tag = [](std::string name, std::vector<Attribute> attributes = {}) {
        MarkupTag made;
        made.name = name;
        made.lower_name = ascii_lowercase(name);
        made.attributes = std::move(attributes);
        return made;
    };
    EXPECT_TRUE(is_unsafe_element(tag("SCRIPT")));
    EXPECT_FALSE(is_unsafe_element(tag("scripts")));
    EXPECT_TRUE(is_heading_opener(tag("Title")));
    // Case carries meaning in these names: "TS" opens a heading, "Ts" closes one, and "ts" is
    // neither.
    EXPECT_TRUE(is_heading_opener(tag("TS")));
    EXPECT_TRUE(is_heading_opener(tag("TS1")));
    EXPECT_FALSE(is_heading_opener(tag("ts")));
    EXPECT_FALSE(is_heading_opener(tag("Ts")));
    EXPECT_TRUE(is_gbf_heading_closer(tag("Ts")));
    EXPECT_FALSE(is_gbf_heading_closer(tag("TS")));
    EXPECT_TRUE(is_note_element(tag("NOTE")));
    EXPECT_TRUE(is_note_element(tag("RF")));
    EXPECT_TRUE(is_note_element(tag("Rf")));
    EXPECT_FALSE(is_note_element(tag("rf")));
    EXPECT_FALSE(is_note_element(tag("RFx")));
    EXPECT_TRUE(is_variant_reading(tag("SEG", {{"type", "x-variant"}})));
    EXPECT_FALSE(is_variant_reading(tag("seg", {{"type", "X-variant"}})));
    // With a repeated attribute the first one decides, so the later "x-variant" has no effect.
    EXPECT_FALSE(is_variant_reading(tag("seg", {{"type", "x"}, {"type", "x-variant"}})));
    // Leading "#" signs and case are ignored in the value, but a trailing space is not.
    EXPECT_TRUE(is_words_of_jesus(tag("q", {{"who", "##JeSuS"}})));
    EXPECT_FALSE(is_words_of_jesus(tag("q", {{"who", "Jesus "}})));
    EXPECT_FALSE(is_words_of_jesus(tag("q", {{"who", "Peter"}})));
    EXPECT_EQ(gbf_strong_number(tag("WH07225")), "H7225");
    EXPECT_EQ(gbf_strong_number(tag("WGx")), std::nullopt);
    EXPECT_EQ(gbf_strong_number(tag("wh1")), std::nullopt);
    // What follows "WT" is the code, so "WTH8799" gives "H8799" and a bare "WT" gives nothing.
    EXPECT_EQ(gbf_morphology_code(tag("WTH8799")), "H8799");
    EXPECT_EQ(gbf_morphology_code(tag("WT")), std::nullopt);
}

}  // namespace
}  // namespace tamsel::sword
