/*
 * Lays out whole documents and checks where the text lands, then checks the parser that reads the
 * generated source. A Document goes through generate_typst_source and lay_out_source to page
 * frames, and page_texts turns a frame into placed items with positions and widths in points. The
 * layout tests compare these with margins and column edges computed here. The parser tests stop
 * earlier, at the parsed settings and flow or at the rendered error.
 */
#include "engine/output/typesetter.h"

#include <gtest/gtest.h>

#include "engine/output/pdf_output.h"
#include "engine/output/typst_parser.h"
#include "engine/output/typst_source.h"
#include "tests/engine/output/page_walk.h"

namespace tamsel::output {
namespace {

using testing::page_texts;
using testing::PlacedText;

constexpr double page_width = 595.2756, page_height = 841.8898;
// 18 mm in points, about 51.02. The generator writes the same margin, so the two must change
// together.
constexpr double margin = 18 * 72 / 25.4;
constexpr double tolerance = 0.01;

// A failed layout is recorded with its error text but still returns, with no pages. Callers
// therefore assert the page count before they index a page.
std::vector<Frame> laid_out(Document const& document) {
    auto pages = lay_out_source(generate_typst_source(document));
    EXPECT_TRUE(pages) << (pages ? "" : pages.error().render());
    return pages ? std::move(*pages) : std::vector<Frame>{};
}

// Numbered words, no two alike: words(3, "w") gives "w0 w1 w2". A lost, doubled or swapped word
// then shows as soon as the text is compared.
std::string words(std::size_t count, std::string const& prefix) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index)
        text += (index ? " " : "") + prefix + std::to_string(index);
    return text;
}

// Every text item inside the given horizontal band and inside the page's margins.
void expect_inside(std::vector<Frame> const& pages, double left, double right) {
    for (auto const& page : pages) {
        for (auto const& text : page_texts(page)) {
            // x is the left end of an item and y its baseline, so both horizontal ends are checked
            // but only the baseline vertically.
            EXPECT_GE(text.at.x, left - tolerance) << text.item->text;
            EXPECT_LE(text.at.x + text.width(), right + tolerance) << text.item->text;
            EXPECT_GT(text.at.y, margin);
            EXPECT_LE(text.at.y, page_height - margin + tolerance) << text.item->text;
        }
    }
}

// The words of all pages in reading order (the items of a left-to-right text).
std::string page_words(std::vector<Frame> const& pages, double left, double right) {
    // Items are joined by one space, which stands for the space dropped at a line break. The right
    // limit is exclusive, so a caller can pass the start of the next column to leave that column
    // out.
    std::string out;
    for (auto const& page : pages) {
        for (auto const& text : page_texts(page)) {
            if (text.at.x >= left - tolerance && text.at.x < right)
                out += (out.empty() ? "" : " ") + text.item->text;
        }
    }
    return out;
}

TEST(Typesetter, LongCellFillsLinesAndPagesInOrder) {
    auto const text = words(3000, "w");
    auto pages = laid_out({.title = "Long", .rows = {{text}}});
    ASSERT_GE(pages.size(), 3u);
    expect_inside(pages, margin, page_width - margin);
    // The 5 skips "Long" and the space that joins it to the first word; a title of another length
    // needs another offset.
    EXPECT_EQ(page_words(pages, margin, page_width).substr(5), text);  // after the title
    // Lines on a full page follow each other at cap height plus the 0.8em leading.
    auto lines = page_texts(pages[1]);
    ASSERT_GT(lines.size(), 10u);
    double const cap = 714.0 / 1000 * 11;  // Noto Sans cap height
    // 0.714 * 11 is 7.854, so the first baseline lies that far below the margin and the next one
    // 7.854 + 8.8 = 16.654 further down.
    EXPECT_NEAR(lines[0].at.y, margin + cap, tolerance);
    EXPECT_NEAR(lines[1].at.y - lines[0].at.y, cap + 0.8 * 11, tolerance);
    // The page counts as full when less than two line steps, about 33.3 points, stay unused at its
    // foot.
    EXPECT_GT(lines.back().at.y, page_height - margin - 2 * (cap + 8.8));
}

TEST(Typesetter, GridRowsBreakAcrossPagesColumnByColumn) {
    Document document{.title = "Grid", .rows = {}};
    // The title and thirty short rows push the long row partway down the first page, so it has to
    // break there.
    for (int row = 0; row < 30; ++row)
        document.rows.push_back({"filler " + std::to_string(row)});
    auto const long_text = words(900, "left");
    document.rows.push_back({long_text, "right cell"});
    document.rows.push_back({"after"});
    auto pages = laid_out(document);
    ASSERT_GE(pages.size(), 2u);
    // Two equal columns share what the margins and the 12 point gutter leave: (595.28 - 102.05 -
    // 12) / 2 is about 240.61, which puts the second column at about 303.64.
    double const column = (page_width - 2 * margin - 12) / 2;
    double const second = margin + column + 12;
    expect_inside(pages, margin, page_width - margin);
    // The left cell continues from the first page onto the next ones, at the top margin.
    EXPECT_NE(page_words(pages, margin, second).find(long_text), std::string::npos);
    // Counts pages, not items: the inner loop ends at the first matching item of a page.
    std::size_t pages_with_left = 0;
    for (auto const& page : pages) {
        for (auto const& text : page_texts(page)) {
            if (text.item->text.starts_with("left")) {
                ++pages_with_left;
                break;
            }
        }
    }
    EXPECT_GE(pages_with_left, 2u);
    auto second_page = page_texts(pages[1]);
    ASSERT_FALSE(second_page.empty());
    EXPECT_TRUE(second_page.front().item->text.starts_with("left"));
    EXPECT_NEAR(second_page.front().at.y, margin + 714.0 / 1000 * 11, tolerance);
    // The right cell stands once, in the second column, beside the row's first line.
    std::vector<PlacedText> right;
    for (auto const& text : page_texts(pages[0])) {
        if (text.item->text == "right cell")
            right.push_back(text);
    }
    ASSERT_EQ(right.size(), 1u);
    EXPECT_NEAR(right[0].at.x, second, tolerance);
    // "after" follows below the end of the long cell on the last page of the row.
    auto last = page_texts(pages.back());
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().item->text, "after");
    EXPECT_NEAR(last.back().at.x, margin, tolerance);
    // The item before "after" is the last line of the long cell, since the right cell stands on
    // the first page.
    EXPECT_GT(last.back().at.y, last[last.size() - 2].at.y + 11);
}

TEST(Typesetter, WordWiderThanTheLineIsCutBetweenClusters) {
    // 400 letters without a space offer no ordinary break, and the second cell "x" makes the row a
    // grid, so the line is only one column wide.
    std::string const word(400, 'm');
    auto pages = laid_out({.title = "", .rows = {{word, "x"}}});
    ASSERT_EQ(pages.size(), 1u);
    double const column = (page_width - 2 * margin - 12) / 2;
    expect_inside(pages, margin, page_width - margin);
    std::string joined;
    for (auto const& text : page_texts(pages[0])) {
        if (text.at.x < margin + column) {
            EXPECT_LE(text.width(), column + tolerance);
            // Pieces are joined without a separator, so the result equals the word only if no cut
            // drops, repeats or hyphenates a letter.
            joined += text.item->text;
        }
    }
    EXPECT_EQ(joined, word);
}

TEST(Typesetter, ClustersTakeTheFirstFontThatHasThemAndRightToLeftLinesAlignRight) {
    // Hebrew with points, a Latin word and a Syriac word in one right-to-left line.
    auto pages =
        laid_out({.title = "", .rows = {{"\xD7\xA9\xD7\x81\xD6\xB8 abc \xDC\x90\xDC\x92"}}});
    ASSERT_EQ(pages.size(), 1u);
    auto texts = page_texts(pages[0]);
    std::vector<std::pair<int, std::string>> fonts;
    for (auto const& text : texts) {
        if (!text.item->text.empty() && text.item->text != " ")
            fonts.emplace_back(text.item->font, text.item->text);
    }
    // Visual order from the left (the spaces between the words take the line's direction and
    // stand apart): the Syriac word, the Latin word, the Hebrew word.
    std::vector<std::pair<int, std::string>> const expected{
        {2, "\xDC\x90\xDC\x92"}, {0, "abc"}, {1, "\xD7\xA9\xD6\xB8\xD7\x81"}};
    // The numbers index the font list: 0 is Noto Sans, 1 the Hebrew and 2 the Syriac font. The
    // input has the shin dot before the vowel point, but cell text is normalised, which puts the
    // vowel first; hence the different byte order in the expected word.
    EXPECT_EQ(fonts, expected);
    // The line is flush right when the furthest right end of its items meets the margin, whichever
    // item that is.
    double right_end = 0;
    for (auto const& text : texts)
        right_end = std::max(right_end, text.at.x + text.width());
    EXPECT_NEAR(right_end, page_width - margin, tolerance);
    // The Hebrew letter and its points are one cluster of three glyphs in the Hebrew font.
    auto const& hebrew = *texts.back().item;
    ASSERT_EQ(hebrew.glyphs.size(), 3u);
    // start and end are byte offsets into the item's text. Three characters of two bytes make the
    // range 0 to 6, and each glyph carries the range of the whole cluster.
    for (auto const& glyph : hebrew.glyphs) {
        EXPECT_EQ(glyph.start, 0u);
        EXPECT_EQ(glyph.end, 6u);
    }
}

TEST(TypstParser, ReadsBackWhatTheGeneratorWrites) {
    // The quote, backslash, tab and CR LF in the title are written as escapes and must come back
    // byte for byte.
    Document document{.title = "Say \"amen\" \\ \t end\r\nnext",
                      .rows = {{"one\n\xD7\x90"}, {"a", "b\nc", "d"}}};
    auto parsed = parse_typst_source(generate_typst_source(document));
    ASSERT_TRUE(parsed) << parsed.error().render();
    EXPECT_NEAR(parsed->settings.margin, margin, 1e-9);
    EXPECT_EQ(parsed->settings.fonts,
              (std::vector<std::string>{"Noto Sans", "Noto Sans Hebrew", "Noto Sans Syriac"}));
    EXPECT_EQ(parsed->settings.text_size, 11);
    EXPECT_EQ(parsed->settings.leading, 0.8);
    // The title, the two lines of the one-cell row and the grid make four entries; the paragraph
    // break adds none.
    ASSERT_EQ(parsed->flow.size(), 4u);
    auto const& title = std::get<SourceParagraph>(parsed->flow[0]);
    EXPECT_EQ(title.text, document.title);
    EXPECT_EQ(title.size, 18);
    EXPECT_EQ(std::get<SourceParagraph>(parsed->flow[1]).text, "one");
    EXPECT_FALSE(std::get<SourceParagraph>(parsed->flow[1]).right_to_left);
    EXPECT_TRUE(std::get<SourceParagraph>(parsed->flow[2]).right_to_left);
    auto const& grid = std::get<SourceGrid>(parsed->flow[3]);
    EXPECT_EQ(grid.columns, 3u);
    EXPECT_EQ(grid.gutter, 12);
    ASSERT_EQ(grid.cells.size(), 3u);
    EXPECT_EQ(grid.cells[1].size(), 2u);
    EXPECT_EQ(grid.cells[1][1].text, "c");
}

TEST(TypstParser, NamesWhereTheSourceLeavesTheSubset) {
    std::string const head = generate_typst_source({.title = "T", .rows = {{"a"}}});
    auto const settings = head.substr(0, head.find("#text"));
    struct Case {
        std::string source, message;
    };
    Case const cases[] = {
        {"#set page(paper: \"a5\", margin: 18mm)\n",
         "only the paper size \"a4\" is known at line 1, column 18"},
        {settings + "#text(size: 18pt, \"T)\n", "unterminated string at line 5, column 1"},
        {settings + "#text(size: 18pt, \"\\q\")\n", "invalid escape sequence at line 4, column 20"},
        {settings + "#text(size: 18pt, \"\\u12\")\n",
         "invalid escape sequence at line 4, column 20"},
        {settings + "#image(\"x.png\")\n",
         "expected #text, #parbreak, #block or #grid at line 4, column 1"},
        {settings + "#block[ #set text(dir: ttb)\n", "expected \"ltr\" at line 4, column 24"},
        {settings + "#grid(columns: (), gutter: 12pt,)\n",
         "expected a column width 1fr at line 4, column 17"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto parsed = parse_typst_source(c.source);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().render(), c.message);
    }
    // An unknown font is reported by lay_out_source, and unlike the messages above this one names
    // no line or column.
    auto fonts = lay_out_source(
        "#set page(paper: \"a4\", margin: 18mm)\n#set text(font: (\"Arial\"), size: "
        "11pt)\n#set par(leading: 0.8em)\n");
    ASSERT_FALSE(fonts);
    EXPECT_EQ(fonts.error().render(), "unknown font family: Arial");
}

}  // namespace
}  // namespace tamsel::output
