/*
 * Pins down what a Document may hold, how one is read from JSON and which format names can be
 * written. Small builders make documents that break a chosen limit, and tables of named cases feed
 * them to validate_document, whose result is empty for an accepted document and a fixed message
 * otherwise. Expected messages are compared word for word, so a changed text or a changed order of
 * checks fails here. write_document is called to show that it applies the same validation before
 * it looks at the format.
 */
#include "engine/output/document.h"

#include <gtest/gtest.h>

#include "engine/output/write_document.h"

namespace tamsel::output {
namespace {

// The rows are equal copies of a single one-cell row, so the row count can be pushed past its
// limit while the column count stays valid; a test then alters single rows to break something
// else.
Document with_rows(std::size_t count, std::string cell = "a") {
    Document document{.title = "T", .rows = {}};
    document.rows.assign(count, {cell});
    return document;
}

Document one_cell(std::string cell, std::string title = "T") {
    return {.title = std::move(title), .rows = {{std::move(cell)}}};
}

// A document whose title and cells hold exactly `total` bytes, every line short enough.
Document of_size(std::size_t total) {
    // The title stays empty so that the cells alone make up the total.
    Document document{.title = "", .rows = {}};
    while (total > 0) {
        // With lines of 32,000 bytes, 4,000,000 bytes become 125 full rows, and one byte more adds
        // a 126th row of a single byte. Both stay far below the row limit, so the size check is
        // what decides.
        std::size_t take = std::min(total, max_line_bytes);
        document.rows.push_back({std::string(take, 'x')});
        total -= take;
    }
    return document;
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t index = 0; index < count; ++index)
        out += piece;
    return out;
}

TEST(ValidateDocument, EachLimitFromBothSides) {
    struct Case {
        char const* name;
        Document document;
        std::optional<std::string> message;
    };
    auto seven = with_rows(3);
    // The bad row comes last, so a check that stopped at the first row would miss it.
    seven.rows.back() = {"1", "2", "3", "4", "5", "6", "7"};
    auto empty_row = with_rows(2);
    // This leaves a row with no cells, which is refused, unlike a row holding one empty cell.
    empty_row.rows.back().clear();
    auto six = with_rows(1);
    six.rows[0] = {"1", "2", "3", "4", "5", "6"};
    // The title is measured whole: 820 times the 5 bytes of "line" and its line feed is 4,100,
    // over 4,096. A cell is measured line by line, so three lines of 31,999 bytes pass although
    // they add up to 96,000 with their line feeds. A CR is left out of the length when an LF
    // follows it, but counts at the end of a cell, where it makes 32,001.
    Case const cases[] = {
        {"no rows, even with a title", Document{.title = "Title", .rows = {}}, no_text_text},
        {"20,000 rows", with_rows(20'000), std::nullopt},
        {"20,001 rows", with_rows(20'001), too_many_rows_text},
        {"six cells", six, std::nullopt},
        {"last row of seven cells", seven, columns_text},
        {"a row of no cells", empty_row, columns_text},
        {"title of 4,096 bytes", one_cell("a", std::string(4'096, 't')), std::nullopt},
        {"title of 4,097 bytes", one_cell("a", std::string(4'097, 't')), paragraph_too_long_text},
        {"title of short lines measured whole", one_cell("a", repeated("line\n", 820)),
         paragraph_too_long_text},
        {"line of 32,000 bytes and CR LF", one_cell(std::string(32'000, 'x') + "\r\nnext"),
         std::nullopt},
        {"line of 32,000 bytes, LF at the end", one_cell(std::string(32'000, 'x') + "\n"),
         std::nullopt},
        {"line of 32,001 bytes", one_cell(std::string(32'001, 'x')), paragraph_too_long_text},
        {"CR without LF counts", one_cell(std::string(32'000, 'x') + "\r"),
         paragraph_too_long_text},
        {"many short lines in one cell", one_cell(repeated(std::string(31'999, 'x') + "\n", 3)),
         std::nullopt},
        {"4,000,000 bytes", of_size(4'000'000), std::nullopt},
        {"4,000,001 bytes", of_size(4'000'001), document_too_large_text},
        {"TAB, LF and CR", one_cell("a\tb\nc\r\nd\re"), std::nullopt},
        {"no-break space", one_cell("a\u00A0b"), std::nullopt},
        {"U+0000", one_cell(std::string("a\0b", 3)), control_characters_text},
        {"U+001F", one_cell("a\x1F"), control_characters_text},
        {"U+007F", one_cell("a\x7F"), control_characters_text},
        {"U+0085", one_cell("a\u0085"), control_characters_text},
        {"U+009F", one_cell("a\u009F"), control_characters_text},
        {"U+00A0 right after the C1 range", one_cell("\u00A0"), std::nullopt},
        {"control character in the title", one_cell("a", "T\x01"), control_characters_text},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validate_document(c.document), c.message);
    }
}

// Each document breaks at least two rules at once, and the message that comes back shows which
// check ran first.
TEST(ValidateDocument, ChecksRunInTheirOrder) {
    struct Case {
        char const* name;
        Document document;
        char const* message;
    };
    // Three faults together: too many rows, a control character in the cells and, at index 5, a
    // row without cells.
    auto rows_and_columns = with_rows(20'001, "\x01");
    rows_and_columns.rows[5] = {};
    auto columns_and_title = with_rows(2);
    columns_and_title.rows[1] = {};
    columns_and_title.title = std::string(5'000, 't');
    auto title_and_control = one_cell("\x01", std::string(5'000, 't'));
    auto size_and_control = of_size(4'000'001);
    size_and_control.title = "\x01";
    Case const cases[] = {
        {"rows before columns", rows_and_columns, too_many_rows_text},
        {"columns before the title", columns_and_title, columns_text},
        {"paragraph before control characters", title_and_control, paragraph_too_long_text},
        {"size before control characters", size_and_control, document_too_large_text},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Wrapping the expected text in an optional string compares contents, and also fails if
        // the document was accepted.
        EXPECT_EQ(validate_document(c.document), std::optional<std::string>(c.message));
    }
}

TEST(WriteDocument, KnowsExactlyTheFiveFormats) {
    auto document = one_cell("a");
    EXPECT_TRUE(write_document(document, "txt"));
    // Names must match exactly: another case, a leading dot or a trailing space makes a format
    // unknown.
    for (auto format : {"TXT", ".txt", "doc", "", "Html", "docx "}) {
        SCOPED_TRACE(format);
        auto written = write_document(document, format);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().render(), unsupported_format_text);
    }
    auto pdf = write_document(document, "pdf");
    ASSERT_TRUE(pdf) << pdf.error().render();
    EXPECT_TRUE(pdf->starts_with("%PDF-"));
    // The document is checked before the format.
    auto refused = write_document(Document{.title = "T", .rows = {}}, "nope");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(), no_text_text);
}

TEST(DocumentJson, ReadsTheRecordAndNamesWhatIsWrong) {
    // The extra key is ignored, and rows may come before title.
    auto read = Document::from_json(
        json::Value::parse(R"({"extra":1,"rows":[["a","b"],["c"]],"title":"T"})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "T");
    EXPECT_EQ(read->rows, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}}));

    struct Case {
        char const* json;
        char const* message;
    };
    // A wrong type is reported with the value found, even deep inside a row, as with the 2 in the
    // second cell. An array in place of the object is judged by its length.
    Case const cases[] = {
        {R"({"rows":[]})", "missing field `title`"},
        {R"({"title":"T"})", "missing field `rows`"},
        {R"({"title":1,"rows":[]})", "invalid type: integer `1`, expected a string"},
        {R"({"title":"T","rows":"x"})", R"(invalid type: string "x", expected a sequence)"},
        {R"({"title":"T","rows":[["a",2]]})", "invalid type: integer `2`, expected a string"},
        {R"(null)", "invalid type: unit value, expected struct Document"},
        {R"(["T"])", "invalid length 1, expected struct Document with 2 elements"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        auto refused = Document::from_json(json::Value::parse(c.json));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().render(), c.message);
    }
}

// The number of lines is the number of line feeds plus one, so an empty cell still has one line
// and a final line feed leaves an empty line after it. A CR stays on the line it ends.
TEST(CellLines, EveryLineFeedEndsALine) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(cell_lines(""), Lines{""});
    EXPECT_EQ(cell_lines("a"), Lines{"a"});
    EXPECT_EQ(cell_lines("a\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(cell_lines("a\n"), (Lines{"a", ""}));
    EXPECT_EQ(cell_lines("a\r\nb"), (Lines{"a\r", "b"}));
}

}  // namespace
}  // namespace tamsel::output
