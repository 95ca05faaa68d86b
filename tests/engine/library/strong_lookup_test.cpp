#include <gtest/gtest.h>

#include "engine/library/module_operations.h"
#include "engine/library/module_writer.h"
#include "engine/library/modules.h"
#include "engine/library/strong_lookup.h"
#include "tests/engine/library/library_fixture.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

using testing::execute_sql;

ModuleContent lexicon(std::string id, std::string kind, std::string title,
                      std::vector<ModuleEntry> entries) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create(std::move(id), std::move(kind), std::move(title));
    content.entries = std::move(entries);
    return content;
}

// Lexicons in the data folder, whose keys sort as written here ("dictionaries" before
// "lexicons"), and the built-in Hebrew lexicon in the built-in folder, whose key sorts first.
class StrongLookup : public testing::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        m_data = m_root / "z-data";
        m_builtin = m_root / "a-built-in-books";
        write(m_builtin, lexicon(std::string(builtin_hebrew_lexicon_id), "lexicon",
                                 "Strongs Real Hebrew Bible Dictionary",
                                 {{"H1", "H0001", "H1", "<b>ab</b>, father"},
                                  {"H1b", "H0001b", "H1", "second article"},
                                  {"H7225", "H7225", "H7225", "reshith, beginning"}}));
        write(m_data, lexicon("first", "dictionary", "First & <Best>",
                              {{"logos", "logos", "G3056", "<i>logos</i>, word"},
                               {"logos2", "logos2", "G3056", "a later article"},
                               {"reshith", "reshith", "H7225", "first, chief"},
                               {"elohim", "elohim", "H430 H433", "God"},
                               {"H43", "H43", "", "keyed by number"}}));
        write(m_data,
              lexicon("second", "lexicon", "Second", {{"logos", "logos", "G3056", "other"}}));
        auto bible = testing::sample_bible("bible");  // Bibles are never asked
        write(m_data, bible);
    }
    static void write(fs::path const& root, ModuleContent const& content) {
        auto written = write_module(root, content);
        ASSERT_TRUE(written) << written.error().render();
    }
    Modules modules(std::vector<std::string> hidden = {}) {
        Modules state({m_data}, m_builtin, std::move(hidden));
        state.refresh();
        return state;
    }

    fs::path m_data;
    fs::path m_builtin;
};

TEST_F(StrongLookup, ComposesTheAnswersOfTheLexicons) {
    auto state = modules();
    ASSERT_EQ(state.snapshot().modules.size(), 4u);
    struct Case {
        char const* number;
        std::string expected;
    };
    Case const cases[] = {
        // A user lexicon and the built-in one: both headed, the built-in one last with all
        // its entries.
        {"H7225",
         "<h>First &amp; &lt;Best&gt;</h>first, chief"
         "<h>Strongs Real Hebrew Bible Dictionary</h>reshith, beginning"},
        // Only the first user lexicon by key speaks, with its first entry and no heading.
        {"G3056", "<i>logos</i>, word"},
        // The built-in lexicon alone still has its heading, and every entry.
        {"H1",
         "<h>Strongs Real Hebrew Bible Dictionary</h><b>ab</b>, father"
         "second article"},
        // Numbers in a space-separated list match one by one; a key matches too.
        {"H430", "God"},
        {"H433", "God"},
        {"H43", "keyed by number"},
        {"H4",
         "Strong\u2019s Hebrew lexicon supplies word meanings. Show it again in Library "
         "\u2192 Built-in books if hidden. No entry H4 is available."},
        {"G9999",
         "Strong\u2019s Greek lexicon supplies word meanings. Show it again in Library "
         "\u2192 Built-in books if hidden. No entry G9999 is available."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.number);
        auto text = lookup_lexicon(state, c.number);
        ASSERT_TRUE(text) << text.error().render();
        EXPECT_EQ(*text, c.expected);
    }
}

TEST_F(StrongLookup, RefusesMalformedNumbersBeforeAskingAnyModule) {
    auto state = modules();
    for (auto number : {"h7225", "H", "G", "H12a", "7225", " H7225", "H7225 ", "", "X1", "H-1"}) {
        SCOPED_TRACE(number);
        auto text = lookup_lexicon(state, number);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().render(), "Invalid Strong\u2019s number");
    }
}

TEST_F(StrongLookup, HiddenBuiltInIsNotAsked) {
    auto state = modules({std::string(builtin_hebrew_lexicon_id)});
    EXPECT_EQ(lookup_lexicon(state, "H1").value(),
              "Strong\u2019s Hebrew lexicon supplies word meanings. Show it again in Library "
              "\u2192 Built-in books if hidden. No entry H1 is available.");
    EXPECT_EQ(lookup_lexicon(state, "H7225").value(), "first, chief");
}

TEST_F(StrongLookup, InvalidStoredMarkupFailsTheWholeLookup) {
    // Damaged in the lexicon that sorts last, after valid answers were found.
    auto file = m_data / "lexicons" / "second.lexicon";
    execute_sql(file, "UPDATE entries SET markup='<script>x</script>'");
    auto state = modules();
    auto text = lookup_lexicon(state, "G3056");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().render(), "Unsafe markup element: script");
}

// The words of a lexicon are read once and kept; a lexicon written anew is read again.
TEST_F(StrongLookup, AnswersFromALexiconWrittenAnew) {
    {
        auto state = modules();
        EXPECT_EQ(lookup_lexicon(state, "H430").value(), "God");
    }
    write(m_data, lexicon("first", "dictionary", "First & <Best>",
                          {{"theos", "theos", "G2316 H430", "God, newly written"}}));
    auto file = m_data / "dictionaries" / "first.dictionary";
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    auto state = modules();
    EXPECT_EQ(lookup_lexicon(state, "H430").value(), "God, newly written");
    EXPECT_EQ(lookup_lexicon(state, "G2316").value(), "God, newly written");
}

TEST_F(StrongLookup, LooksUpUnderTheCatalogueLock) {
    Guarded<Modules> state(modules());
    EXPECT_EQ(strong_entry(state, "G3056").value(), "<i>logos</i>, word");
    EXPECT_EQ(strong_entry(state, "h1").error().render(), "Invalid Strong\u2019s number");
}

}  // namespace
}  // namespace tamsel
