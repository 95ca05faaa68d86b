/*
 * Exercises the import of Unbound Bible tables, tab-separated rows whose "#columns" line says
 * which field holds the book, chapter, verse, part and text. Each case is written to a file and
 * imported into newly prepared content, which comes back with a rendered error, empty on success.
 * Messages about the layout or range of a row name its line in the file; those about a malformed
 * number don't.
 */
#include "engine/import/unbound_import.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using import::import_unbound;

constexpr std::string_view header =
    "#columns\torig_book_index\torig_chapter\torig_verse\torig_subverse\ttext\n";

class UnboundImport : public ImportTest {
  protected:
    std::pair<ModuleContent, std::string> read(std::string_view text) {
        auto content = prepared_content("u");
        auto const result = import_unbound(write("table.txt", text), content);
        // The content is returned after a failure too, so look at the error first.
        return {std::move(content), result ? "" : result.error().render()};
    }
};

TEST_F(UnboundImport, ReadsRowsTitleAndBooks) {
    // The column names may be parted by spaces or repeated tabs, but the rows below are split at
    // every tab. A byte order mark is accepted before the first row as well as at the start of the
    // file.
    auto const [content, error] = read(
        "\xEF\xBB\xBF#columns  orig_book_index\t\torig_chapter orig_verse\torig_subverse\ttext\n"
        "#name\tMy Bible \n# a comment\n\n"
        "\xEF\xBB\xBF"
        "01O\t1\t1\t\tIn <the> & beginning\n"
        "+5O\t2\t3a\tb\tdivided\n"
        "27N\t3\t4-6\t\trange\n"
        "67A\t1\t1\t\tTobit\n"
        "01O\t1\t1\t\trepeated\n");
    ASSERT_EQ(error, "");
    EXPECT_EQ(content.metadata.title, "My Bible ");
    EXPECT_EQ(content.metadata.short_name, "u");
    EXPECT_EQ(content.metadata.source, "u (Unbound Bible)");
    // The repeated Genesis 1:1 is kept as a fifth verse, while its book is listed once.
    ASSERT_EQ(content.verses.size(), 5u);
    EXPECT_EQ(content.verses[0].markup, "In &lt;the&gt; &amp; beginning");
    // The letter in the verse field and the part column are joined: "3a" and "b" give part "ab".
    EXPECT_EQ(content.verses[1].reference, VerseRef("DEU", 2, 3, "ab"));
    EXPECT_EQ(content.verses[2].reference, VerseRef("REV", 3, 4));
    EXPECT_EQ(content.verses[2].end_verse, 6u);
    EXPECT_EQ(content.verses[3].reference.book, "TOB");
    EXPECT_EQ(
        content.books,
        (std::vector<std::pair<std::string, std::string>>{
            {"GEN", "Genesis"}, {"DEU", "Deuteronomy"}, {"REV", "Revelation"}, {"TOB", "Tobit"}}));
}

TEST_F(UnboundImport, ReadsBookIndexesAtTheirLimits) {
    struct Case {
        std::string_view index, outcome;
    };
    // An index is two characters of number and one letter for the section. O runs from 01 to 39
    // and N from 01 to 27, while A has 66 unknown and 67 as Tobit. A sign may take the place of
    // the first digit, so "+5O" is book 5, but a minus is refused.
    Case const cases[] = {
        {"01O", "GEN"},
        {"39O", "MAL"},
        {"01N", "MAT"},
        {"27N", "REV"},
        {"67A", "TOB"},
        {"86A", "ODA"},
        {"+5O", "DEU"},
        {"40O", "Unknown Unbound book: 40O"},
        {"00O", "Unknown Unbound book: 00O"},
        {"28N", "Unknown Unbound book: 28N"},
        {"66A", "Unknown Unbound book: 66A"},
        {"01X", "Unknown Unbound book: 01X"},
        {"1O", "Invalid Unbound book: 1O"},
        {"001O", "Invalid Unbound book: 001O"},
        {"0\xC3\xA9", "Invalid Unbound book: 0\xC3\xA9"},
        {"0xO", "invalid digit found in string"},
        {"-5O", "invalid digit found in string"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.index);
        auto const [content, error] =
            read(std::string(header) + std::string(c.index) + "\t1\t1\t\tx\n");
        // One string stands for both outcomes: the book code of the verse read, or else the
        // message.
        EXPECT_EQ(error.empty() ? content.verses.at(0).reference.book : error, c.outcome);
    }
}

TEST_F(UnboundImport, RefusesBadRowsInReadingOrder) {
    struct Case {
        std::string text, message;
    };
    std::string const h(header);
    Case const cases[] = {
        {"01O\t1\t1\t\tx\n", "Invalid Unbound columns on line 1"},
        {h + "# note\n01O\t1\t1\t\tx\t\n", "Invalid Unbound columns on line 3"},
        {h + "01O\t0\t1\t\tx\n", "Invalid Unbound reference on line 2"},
        {h + "01O\t1\t5-3\t\tx\n", "Invalid Unbound reference on line 2"},
        {h + "01O\t\t1\t\tx\n", "cannot parse integer from empty string"},
        {h + "01O\t 1\t1\t\tx\n", "invalid digit found in string"},
        {h + "01O\t1\tx1\t\tx\n", "invalid digit found in string"},
        {"#columns orig_book_index orig_chapter text\n01O\t1\tx\n",
         "Missing Unbound column: orig_verse"},
        // The book is read before the verse.
        {h + "99O\t1\tx\t\tx\n", "Unknown Unbound book: 99O"},
        {h + "# nothing\n", "No verses in Unbound table"},
        {h + "01O\t1\t1\t\tb\377d\n", "stream did not contain valid UTF-8"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(c.text).second, c.message);
    }
}

}  // namespace
}  // namespace tamsel::testing
