/*
 * Pins the exact source text that generate_typst_source writes for a document. The output starts
 * with fixed setting lines, followed by the title, a paragraph break and the rows. Most tests
 * strip the fixed lines with after_settings and compare only what depends on the document. The
 * comparisons are byte for byte, so even a changed space or line end in the generator fails here.
 */
#include "engine/output/typst_source.h"

#include <gtest/gtest.h>

namespace tamsel::output {
namespace {

constexpr std::string_view settings =
    "#set page(paper: \"a4\", margin: 18mm)\n"
    "#set text(font: (\"Noto Sans\", \"Noto Sans Hebrew\", \"Noto Sans Syriac\"), size: 11pt)\n"
    "#set par(leading: 0.8em)\n";

// A mismatch is recorded but does not stop the test. The cut is then made at the same offset, and
// substr throws if the source is shorter than the settings.
std::string after_settings(std::string const& source) {
    EXPECT_TRUE(source.starts_with(settings));
    return source.substr(settings.size());
}

TEST(TypstSource, SettingLinesAreTheFixedHundredAndFortyFiveBytes) {
    // The lines take 37, 83 and 25 bytes with their line ends.
    EXPECT_EQ(settings.size(), 145u);
    auto source = generate_typst_source({.title = "T", .rows = {{"a"}}});
    EXPECT_EQ(source, std::string(settings) +
                          "#text(size: 18pt, \"T\")\n#parbreak()\n"
                          "#block[ #set text(dir: ltr)\n#text(\"a\") ]\n");
}

TEST(TypstSource, TitleIsWrittenAsAJsonStringLiteral) {
    struct Case {
        std::string title, literal;
    };
    Case const cases[] = {
        {"Say \"amen\"", R"("Say \"amen\"")"},
        {"a\\b", R"("a\\b")"},
        {"col\tumn", R"("col\tumn")"},
        {"one\r\ntwo\nthree\r", R"("one\r\ntwo\nthree\r")"},
        {"\b\f\x01\x1f", R"("\b\f\u0001\u001f")"},
        // Non-ASCII passes unchanged, and the title is not normalised (e + combining acute).
        {"e\xCC\x81 \xD7\xA9\xD7\x81", "\"e\xCC\x81 \xD7\xA9\xD7\x81\""},
        {"", R"("")"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        auto body = after_settings(generate_typst_source({.title = c.title, .rows = {{"x"}}}));
        EXPECT_EQ(body.substr(0, body.find("#parbreak")), "#text(size: 18pt, " + c.literal + ")\n");
    }
}

TEST(TypstSource, CellLinesBecomeBlocksAndRowsOfSeveralCellsGrids) {
    // Only \n splits a cell, so "one\ntwo\n" has three lines, the last one empty, and the \r of a
    // CR LF stays in its line as an escape. A row of one cell gives bare blocks. Empty cells still
    // count as columns.
    Document document{.title = "T",
                      .rows = {{"one\ntwo\n"}, {"a", "\xD7\x90 b\r\nc"}, {"", "", "", "", "", ""}}};
    std::string const block_one = "#block[ #set text(dir: ltr)\n#text(\"one\") ]\n";
    std::string const block_two = "#block[ #set text(dir: ltr)\n#text(\"two\") ]\n";
    std::string const empty = "#block[ #set text(dir: ltr)\n#text(\"\") ]\n";
    std::string const expected = "#text(size: 18pt, \"T\")\n#parbreak()\n" + block_one + block_two +
                                 empty + "#grid(columns: (1fr,1fr,), gutter: 12pt,[" +
                                 "#block[ #set text(dir: ltr)\n#text(\"a\") ]\n],[" +
                                 "#block[ #set text(dir: rtl)\n#text(\"\xD7\x90 b\\r\") ]\n" +
                                 "#block[ #set text(dir: ltr)\n#text(\"c\") ]\n],)\n" +
                                 "#grid(columns: (1fr,1fr,1fr,1fr,1fr,1fr,), gutter: 12pt,[" +
                                 empty + "],[" + empty + "],[" + empty + "],[" + empty + "],[" +
                                 empty + "],[" + empty + "],)\n";
    EXPECT_EQ(after_settings(generate_typst_source(document)), expected);
}

TEST(TypstSource, DirectionFollowsTheFirstLetterAndCellLinesAreComposed) {
    struct Case {
        std::string line, direction, literal;
    };
    // Composing also sorts the points, so sheva comes out before dagesh. Digits and spaces set no
    // direction, and a line without letters is ltr.
    Case const cases[] = {
        {"\xD7\x91\xD6\xBC\xD6\xB0", "rtl", "\"\xD7\x91\xD6\xB0\xD6\xBC\""},  // bet, dagesh, sheva
        // Precomposed bet with dagesh composes to the same text; its direction is read before
        // normalising, and the presentation form lies outside the right-to-left range.
        {"\xEF\xAC\xB1", "ltr", "\"\xD7\x91\xD6\xBC\""},
        {"12 \xD7\x90", "rtl", "\"12 \xD7\x90\""},
        {"Gen \xD7\x90", "ltr", "\"Gen \xD7\x90\""},
        {"\xD8\xA7", "rtl", "\"\xD8\xA7\""},
        {"e\xCC\x81", "ltr", "\"\xC3\xA9\""},
        {"...", "ltr", "\"...\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        auto body = after_settings(generate_typst_source({.title = "", .rows = {{c.line}}}));
        EXPECT_EQ(body.substr(body.find("#block")),
                  "#block[ #set text(dir: " + c.direction + ")\n#text(" + c.literal + ") ]\n");
    }
}

}  // namespace
}  // namespace tamsel::output
