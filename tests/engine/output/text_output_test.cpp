/*
 * Pins the plain text and HTML writers to their exact output, and the embedded fonts to the files
 * installed on the system. The HTML page carries its fonts as base64, so a helper first cuts the
 * font rules out; the remaining page is compared as text and the decoded fonts with
 * output_fonts(). Smaller cases fix how empty titles, several cells and line breaks inside a cell
 * come out.
 */
#include "engine/output/text_output.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "engine/output/output_fonts.h"
#include "tests/engine/output/output_fixture.h"

namespace tamsel::output {
namespace {

using testing::mixed_script_document;

TEST(OutputFonts, AreTheDebianNotoFilesInTheirOrder) {
    auto const& fonts = output_fonts();
    char const* files[] = {"NotoSans-Regular.ttf", "NotoSansHebrew-Regular.ttf",
                           "NotoSansSyriac-Regular.ttf"};
    char const* families[] = {"Noto Sans", "Noto Sans Hebrew", "Noto Sans Syriac"};
    // Both arrays are indexed by the number of fonts, so they need an entry for each font, in the
    // same order.
    for (std::size_t index = 0; index < fonts.size(); ++index) {
        SCOPED_TRACE(files[index]);
        EXPECT_EQ(fonts[index].family, families[index]);
        EXPECT_EQ(
            fonts[index].bytes,
            testing::read_file_bytes(std::filesystem::path(TAMSEL_NOTO_FOLDER) / files[index]));
        // A TrueType file with glyf outlines begins with version 1.0.
        EXPECT_EQ(fonts[index].bytes.substr(0, 4), std::string("\0\1\0\0", 4));
    }
}

TEST(PlainText, IsTitleBlankLineRowsAndOneLineFeed) {
    EXPECT_EQ(write_text(mixed_script_document()),
              "Genesis 1:1 & more\n\n"
              "Genesis 1:1 In the beginning\tבְּרֵאשִׁית בָּרָא\n\n"
              "ܒܪܫܝܬ ܐܝܬܘܗܝ\n1 ܗܘܐ\n");
    // An empty title still takes its line, so the text begins with two line feeds.
    EXPECT_EQ(write_text({.title = "", .rows = {{"a"}}}), "\n\na\n");
    EXPECT_EQ(write_text({.title = "T", .rows = {{"A", "B"}, {"C"}}}), "T\n\nA\tB\n\nC\n");
    // The cell's own line break is kept as it is, and the closing line feed is added after it.
    EXPECT_EQ(write_text({.title = "T", .rows = {{"a\r\n"}}}), "T\n\na\r\n\n");
}

// The page with its three font rules taken out, and the fonts the rules carried.
struct SplitPage {
    std::string page;
    std::vector<std::string> families;
    std::vector<std::string> fonts;
};

// Each pass removes the first rule left and searches again from the start, so families and fonts
// come out in page order. The loop ends because each erase shortens the page.
SplitPage split_font_rules(std::string page) {
    SplitPage split;
    std::string const start = "@font-face{font-family:'";
    std::string const source = "';src:url(data:font/ttf;base64,";
    std::size_t at;
    while ((at = page.find(start)) != std::string::npos) {
        auto family_end = page.find(source, at);
        auto data = family_end + source.size();
        // Base64 has no closing bracket among its characters, so the first one followed by a brace
        // ends the rule.
        auto end = page.find(")}", data);
        split.families.push_back(page.substr(at + start.size(), family_end - at - start.size()));
        split.fonts.push_back(MUST(decode_base64(page.substr(data, end - data))));
        // The two extra characters are that bracket and brace; with them gone the page reads as if
        // the rule had never been there.
        page.erase(at, end + 2 - at);
    }
    split.page = std::move(page);
    return split;
}

TEST(Html, IsOneSelfContainedPageWithTheFontsEmbedded) {
    // Taking the fonts out first also matters for the link checks below, since base64 data could
    // contain "http" by chance.
    auto split = split_font_rules(write_html(mixed_script_document()));
    EXPECT_EQ(
        split.page,
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Genesis 1:1 &amp; "
        "more</title><style>body{font-family:'Noto Sans','Noto Sans Hebrew','Noto Sans "
        "Syriac',sans-serif;margin:2rem;color:#172333}table{width:100%;table-layout:fixed;"
        "border-collapse:collapse}td{vertical-align:top;padding:.5rem;overflow-wrap:anywhere}p{"
        "white-space:pre-wrap;margin:0 0 .6em;line-height:1.65}@page{margin:18mm}@media "
        "print{body{margin:0}}</style></head><body><h1>Genesis 1:1 &amp; more</h1><table>"
        "<tr><td><p dir=\"auto\">Genesis 1:1 In the beginning</p></td><td><p "
        "dir=\"auto\">בְּרֵאשִׁית בָּרָא</p></td></tr>"
        "<tr><td><p dir=\"auto\">ܒܪܫܝܬ ܐܝܬܘܗܝ</p><p dir=\"auto\">1 ܗܘܐ</p></td></tr>"
        "</table></body></html>");
    // An ASSERT, because the loop below indexes three entries.
    ASSERT_EQ(split.fonts.size(), 3u);
    EXPECT_EQ(split.families,
              (std::vector<std::string>{"Noto Sans", "Noto Sans Hebrew", "Noto Sans Syriac"}));
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(split.fonts[index], output_fonts()[index].bytes);
    // Nothing outside the page is linked.
    EXPECT_EQ(split.page.find("http"), std::string::npos);
    EXPECT_EQ(split.page.find("src="), std::string::npos);
}

TEST(Html, CellLinesBecomeParagraphs) {
    struct Case {
        char const* cell;
        char const* cells_html;
    };
    // Cells split at line feeds only, so a cell has one paragraph more than it has line feeds:
    // "a\n" gives "a" and an empty one. A carriage return stays at the end of its paragraph.
    Case const cases[] = {
        {"", "<td><p dir=\"auto\"></p></td>"},
        {"a\n", "<td><p dir=\"auto\">a</p><p dir=\"auto\"></p></td>"},
        {"a\r\nb", "<td><p dir=\"auto\">a\r</p><p dir=\"auto\">b</p></td>"},
        {"<b>'", "<td><p dir=\"auto\">&lt;b&gt;&apos;</p></td>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.cell);
        auto page = write_html({.title = "T", .rows = {{c.cell}}});
        // Searching for the whole table, from its opening to its closing tag, leaves the fonts and
        // styles out but still catches an extra row or cell.
        EXPECT_NE(page.find(std::string("<table><tr>") + c.cells_html + "</tr></table>"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace tamsel::output
