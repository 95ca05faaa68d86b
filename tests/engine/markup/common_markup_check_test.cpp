#include "engine/markup/common_markup_check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/markup/markup_to_text.h"
#include "engine/markup/search_parts.h"
#include "engine/markup/stored_markup.h"

namespace tamsel {
namespace {

// The one pass the writer makes over a fragment must answer as the reader does when it
// checks the fragment and then reads its text: the same verdict, the same fault, the same
// plain text.
void expect_one_pass_as_reader(std::string const& markup) {
    std::string text = "left from the last fragment";
    auto one_pass = validate_markup_to_text(markup, text);
    auto valid = validate_markup_in_full(markup);
    ASSERT_EQ(bool(one_pass), bool(valid)) << markup;
    if (!valid) {
        ASSERT_EQ(one_pass.error().render(), valid.error().render()) << markup;
        return;
    }
    auto read = markup_to_text_in_full(markup);
    ASSERT_TRUE(read) << markup;
    ASSERT_EQ(text, *read) << markup;
}

// The index build's one pass must give the search text and strong values that the reader
// gives, and refuse what the check refuses, with its fault.
void expect_search_parts_as_reader(std::string const& markup) {
    auto one_pass = validate_and_read_search_parts(markup);
    auto valid = validate_markup_in_full(markup);
    ASSERT_EQ(bool(one_pass), bool(valid)) << markup;
    if (!valid) {
        ASSERT_EQ(one_pass.error().render(), valid.error().render()) << markup;
        return;
    }
    auto read = read_search_parts_in_full(markup);
    ASSERT_TRUE(read) << markup;
    ASSERT_EQ(one_pass->text, read->text) << markup;
    ASSERT_EQ(one_pass->strong, read->strong) << markup;
}

TEST(CommonMarkupCheck, SettlesPlainMarkup) {
    char const* accepted[] = {
        "",
        "In the beginning",
        "<w strong=\"H7225\" lemma=\"strong:H07225\">beginning</w> &amp; &lt;&gt;&quot;&apos;",
        "<sc><w strong='H3068 G2316'>LORD</w></sc>.<note marker=\"1\" kind=\"footnote\"/>",
        "<p><red>Verily</red></p><br/><br /><l>line</l>",
        "<ref target=\"John 3:16\">Jn 3:16</ref> <foreign lang=\"he\" dir=\"rtl\">שָׁלוֹם</foreign>",
        "<note marker=\"a\" kind=\"x\"><i>it</i></note><root>inner</root>",
        "<b\n>bold</b >]] >",
        "x<note kind=\"x\">a<br/><note>b</note>c</note>d&amp;e<l/>f<note/>g\r\nh",
        // White space beyond ASCII separates words too; a break at either end adds none.
        "<p> a\u00A0\u00A0b\u3000c\u2028</p>d<br/>\u205F",
        "<note>only a note</note>",
        "<w strong=\"H1\u00A0G2\u2003\">x</w>",
        // The search text keeps white space as written and note text; a carriage return
        // is left to the reader, which makes it a line feed.
        "a\t b\n<note kind=\"x\">n &amp; m</note><br/>c<w strong=\"H1 G02\">d</w>",
        "a\r\nb\rc",
    };
    for (auto const* markup : accepted) {
        SCOPED_TRACE(markup);
        EXPECT_TRUE(accepts_common_markup(markup));
        EXPECT_TRUE(validate_markup_in_full(markup));
        EXPECT_EQ(markup_to_text(markup), markup_to_text_in_full(markup));
        expect_one_pass_as_reader(markup);
        expect_search_parts_as_reader(markup);
    }
}

// Each of these is either a fault or a form the quick check leaves to the reader; either
// way it must not say yes, and validate_markup must answer as the reader does.
TEST(CommonMarkupCheck, LeavesEverythingElseToTheReader) {
    std::string deep;
    for (int level = 0; level < 65; ++level)
        deep += "<b>";
    for (int level = 0; level < 65; ++level)
        deep += "</b>";
    std::string const undecided[] = {
        "<!-- c -->",
        "<![CDATA[x]]>",
        "&#65;",
        "&nbsp;",
        "<?pi x?>",
        "<b xmlns=\"urn:x\">x</b>",
        "<x:b xmlns:x=\"urn:x\">x</x:b>",
        "<B>x</B>",
        "<h1>x</h1>",
        "<script>x</script>",
        "<w onclick=\"x\">x</w>",
        "<w strong=\"H1\" strong=\"H2\">x</w>",
        "<w strong=\"H1\tH2\">x</w>",
        "<w strong=\"H1&#32;H2\">x</w>",
        "<w strong=\"X1\">x</w>",
        "<foreign dir=\"up\">x</foreign>",
        "<ref target=\"nowhere\">x</ref>",
        "a]]>b",
        std::string("a\x01", 2),
        "a\xC3",
        "\xEF\xBF\xBE",
        "<b>x",
        "<b>x</i>",
        "</root>",
        "<b x>",
        "<b/ >",
        "<w strong=H1>x</w>",
        "a < b",
        "a & b",
        deep,
    };
    for (auto const& markup : undecided) {
        SCOPED_TRACE(markup);
        EXPECT_FALSE(accepts_common_markup(markup));
        auto quick = validate_markup(markup);
        auto full = validate_markup_in_full(markup);
        ASSERT_EQ(bool(quick), bool(full));
        if (!full) {
            EXPECT_EQ(quick.error().render(), full.error().render());
        }
        expect_one_pass_as_reader(markup);
        expect_search_parts_as_reader(markup);
    }
}

std::vector<std::string> built_in_bible_markup() {
    auto path = std::filesystem::path(TAMSEL_BINARY_DIR) / "app/built-in-books/bibles/kjv.bible";
    std::vector<std::string> fragments;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return fragments;
    }
    for (char const* query :
         {"SELECT markup FROM verses", "SELECT markup FROM notes", "SELECT markup FROM headings"}) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                fragments.emplace_back(
                    reinterpret_cast<char const*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return fragments;
}

// The quick check may only ever say yes where the reader does: every verse, note and
// heading of a real Bible, and many damaged copies of them.
TEST(CommonMarkupCheck, NeverAcceptsWhatTheReaderRefuses_BuiltInBible) {
    auto fragments = built_in_bible_markup();
    if (fragments.empty()) {
        if (std::getenv("CI"))
            FAIL() << "the built-in King James Version is missing from the build";
        GTEST_SKIP() << "the built-in King James Version is not built";
    }
    std::size_t settled = 0;
    for (auto const& fragment : fragments) {
        bool quick = accepts_common_markup(fragment);
        settled += quick;
        if (quick) {
            ASSERT_TRUE(validate_markup_in_full(fragment)) << fragment;
            ASSERT_EQ(markup_to_text(fragment), markup_to_text_in_full(fragment)) << fragment;
        }
        expect_one_pass_as_reader(fragment);
        expect_search_parts_as_reader(fragment);
    }
    // The point of the quick check: real text hardly ever needs the reader.
    EXPECT_GT(settled, fragments.size() * 99 / 100);

    std::mt19937 random(20261226);
    std::string const pieces[] = {
        "<", ">",   "/",    "&",     ";",      "\"",     "'",     "=",       " ",      "\t",   ":",
        "]", "]]>", "<!--", "&#",    "<b>",    "</b>",   "<w ",   "strong=", "\xC3",   "\x01", "x",
        "H", "G",   "amp;", "xmlns", "\u00A0", "\u3000", "<br/>", "<note>",  "</note>"};
    std::size_t checked = 0;
    for (std::size_t round = 0; round < 200000; ++round) {
        std::string damaged = fragments[random() % fragments.size()];
        for (int change = 0, changes = 1 + random() % 3; change < changes; ++change) {
            std::size_t at = damaged.empty() ? 0 : random() % (damaged.size() + 1);
            switch (random() % 3) {
                case 0:
                    damaged.insert(at, pieces[random() % std::size(pieces)]);
                    break;
                case 1:
                    if (at < damaged.size())
                        damaged.erase(at, 1 + random() % 4);
                    break;
                default:
                    if (at < damaged.size())
                        damaged[at] = static_cast<char>(random());
                    break;
            }
        }
        if (accepts_common_markup(damaged)) {
            ++checked;
            ASSERT_TRUE(validate_markup_in_full(damaged)) << damaged;
            ASSERT_EQ(markup_to_text(damaged), markup_to_text_in_full(damaged)) << damaged;
        }
        expect_one_pass_as_reader(damaged);
        expect_search_parts_as_reader(damaged);
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace tamsel
