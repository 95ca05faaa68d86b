// The built-in books as the program finds them in its resource folder: listed by the
// catalogue, read through the module commands, and hidden and shown again. The books are made
// by the build from Debian's SWORD packages; outside CI a machine without those packages has
// no books and skips these tests.
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/guarded.h"
#include "base/json.h"
#include "engine/library/module_operations.h"
#include "engine/library/module_writer.h"
#include "engine/library/modules.h"
#include "engine/markup/markup_to_text.h"
#include "tests/skip_outside_ci.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

fs::path const builtin_folder = fs::path(TAMSEL_BINARY_DIR) / "app" / "built-in-books";

struct Book {
    std::string_view id, kind, file, title, short_name, conf;
};
// The ids, titles and short names chosen for the built-in books, with the file each is
// written to and the source configuration kept for its notices.
Book const books[] = {
    {"kjv", "bible", "bibles/kjv.bible", "King James Version", "KJV", "engKJV2006eb.conf"},
    {"nave", "dictionary", "dictionaries/nave.dictionary", "Nave's Topical Bible", "Nave",
     "nave.conf"},
    {"strongs-real-hebrew", "lexicon", "lexicons/strongs-real-hebrew.lexicon",
     "Strongs Real Hebrew", "StrongsHebrew", "strongshebrew.conf"},
    {"strongsgreek", "lexicon", "lexicons/strongsgreek.lexicon",
     "Strong's Greek Dictionary of Bible Words", "StrongsGreek", "strongsgreek.conf"},
};

// The element of a JSON array whose member has the value, or null.
json::Value const* find_by(json::Value const& array, char const* member, std::string_view value) {
    for (auto const& item : array)
        if (item.contains(member) && item[member] == value)
            return &item;
    return nullptr;
}

// A user's lexicon in the data folder that also knows H7225, so that a lookup has two
// answers and shows where the built-in Hebrew lexicon's article goes.
ModuleContent user_lexicon() {
    ModuleContent content;
    content.metadata = ModuleMetadata::create("my-hebrew", "lexicon", "My Hebrew & Notes");
    content.entries.push_back({"H7225", "H7225", "H7225", "<i>reshith</i>, beginning"});
    return content;
}

class BuiltInBooks : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(builtin_folder / books[0].file)) {
            SKIP_OUTSIDE_CI("no built-in books in " << builtin_folder
                                                    << ": the Debian SWORD packages "
                                                       "(sword-text-kjv and others) are missing");
        }
        m_data = fs::temp_directory_path() / ("tamsel-builtin-books-" + std::to_string(::getpid()));
        fs::remove_all(m_data);
        ASSERT_TRUE(write_module(m_data, user_lexicon()));
        m_modules = std::make_unique<Guarded<Modules>>(std::in_place, std::vector<fs::path>{m_data},
                                                       builtin_folder, std::vector<std::string>{});
        ASSERT_TRUE(rescan_modules(*m_modules));
    }
    void TearDown() override {
        m_modules.reset();
        if (!m_data.empty())
            fs::remove_all(m_data);
    }

    json::Value catalogue() {
        auto catalog = module_catalog(*m_modules);
        EXPECT_TRUE(catalog) << catalog.error().render();
        return json::parse(json::to_compact(catalog.value_or(ModuleCatalog{}).to_json())).value();
    }
    static std::string key_of(Book const& book) { return (builtin_folder / book.file).string(); }

    // The plain text of one verse of the KJV, read through read_chapter.
    std::string kjv_verse(std::string_view book, std::uint32_t chapter, std::uint32_t verse) {
        auto rows = read_chapter(*m_modules, key_of(books[0]), book, chapter);
        if (!rows)
            return "error: " + rows.error().render();
        for (auto const& row : *rows) {
            if (row.reference.verse == verse) {
                auto text = markup_to_text(row.markup);
                return text ? *text : "error: " + text.error().render();
            }
        }
        return "";
    }

    std::string strong_entry(std::string_view number) {
        auto text = tamsel::strong_entry(*m_modules, number);
        if (!text)
            return "error: " + text.error().render();
        return *text;
    }

    void set_visible(std::string_view id, bool visible) {
        m_hidden = hidden_books_after(m_hidden, id, visible);
        ASSERT_TRUE(apply_hidden_builtins(*m_modules, m_hidden));
    }

    fs::path m_data;
    std::unique_ptr<Guarded<Modules>> m_modules;
    std::vector<std::string> m_hidden;
};

TEST_F(BuiltInBooks, AreListedWithTheirIdsTitlesAndNotices) {
    auto listed = catalogue();
    EXPECT_EQ(listed["refused"], json::Value::array());
    ASSERT_EQ(listed["built_in"].size(), std::size(books));
    for (auto const& book : books) {
        SCOPED_TRACE(book.id);
        auto const* entry = find_by(listed["built_in"], "id", book.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ((*entry)["title"], book.title);
        EXPECT_EQ((*entry)["hidden"], false);
        EXPECT_TRUE((*entry)["source"].get<std::string>().starts_with("Debian package sword-"));
        // The licence names where its notices lie, then carries the configuration's own
        // licence lines.
        EXPECT_NE((*entry)["licence"].get<std::string>().find("DistributionLicense: Public Domain"),
                  std::string::npos);

        auto const* module = find_by(listed["modules"], "key", key_of(book));
        ASSERT_NE(module, nullptr);
        auto const& metadata = (*module)["metadata"];
        EXPECT_EQ(metadata["id"], book.id);
        EXPECT_EQ(metadata["kind"], book.kind);
        EXPECT_EQ(metadata["title"], book.title);
        EXPECT_EQ(metadata["short_name"], book.short_name);
        EXPECT_EQ(metadata["language"], "en");

        auto notices = builtin_folder / "notices" / book.id;
        EXPECT_TRUE(fs::is_regular_file(notices / book.conf));
        EXPECT_TRUE(fs::is_regular_file(notices / "files.sha256"));
        EXPECT_TRUE(fs::is_regular_file(notices / "copyright"));
    }

    auto const* kjv = find_by(listed["modules"], "key", key_of(books[0]));
    ASSERT_NE(kjv, nullptr);
    auto const& kjv_books = (*kjv)["books"];
    ASSERT_EQ(kjv_books.size(), 66u);
    EXPECT_EQ(kjv_books.front(),
              (json::Value{{"chapters", 50}, {"code", "GEN"}, {"name", "Genesis"}}));
    EXPECT_EQ(kjv_books.back()["code"], "REV");
}

TEST_F(BuiltInBooks, KjvReadsItsChaptersWithStrongsNumbers) {
    EXPECT_EQ(kjv_verse("GEN", 1, 1), "In the beginning God created the heaven and the earth.");
    EXPECT_NE(kjv_verse("JHN", 3, 16)
                  .find("For God so loved the world, that he gave his only "
                        "begotten Son, that whosoever believeth in him should "
                        "not perish, but have everlasting life."),
              std::string::npos);

    auto genesis = read_chapter(*m_modules, key_of(books[0]), "GEN", 1);
    ASSERT_TRUE(genesis);
    EXPECT_TRUE(std::ranges::any_of(*genesis, [](ChapterVerse const& row) {
        return row.markup.find(R"(<w strong="H7225")") != std::string::npos;
    }));
    EXPECT_EQ(genesis->size(), 31u);
}

TEST_F(BuiltInBooks, LexiconsAnswerStrongsNumbers) {
    // Two answers: the user's lexicon first, the built-in Hebrew lexicon's heading last.
    auto hebrew = strong_entry("H7225");
    EXPECT_TRUE(
        hebrew.starts_with("<h>My Hebrew &amp; Notes</h><i>reshith</i>, beginning"
                           "<h>Strongs Real Hebrew</h>"))
        << hebrew;
    EXPECT_NE(hebrew.find("ראשׁית"), std::string::npos) << hebrew;

    // The Greek lexicon alone: its article without a heading.
    auto greek = strong_entry("G3056");
    EXPECT_FALSE(greek.starts_with("<h>")) << greek;
    EXPECT_NE(greek.find("λόγος"), std::string::npos) << greek;
    EXPECT_NE(greek.find("from G3004"), std::string::npos) << greek;
}

TEST_F(BuiltInBooks, NaveIndexesTheVersesItsTopicsCite) {
    ASSERT_TRUE(m_modules->with_lock([&](Modules& state) {
        auto* nave = state.listed(key_of(books[1]));
        ASSERT_NE(nave, nullptr);
        auto const* index = nave->db.built_topic_index();
        ASSERT_NE(index, nullptr);
        auto cited = index->entries_citing(VersePosition{0, 1, 1});  // Genesis 1:1
        auto creation = std::find(index->keys.begin(), index->keys.end(), "CREATION");
        ASSERT_NE(creation, index->keys.end());
        auto position = static_cast<std::uint32_t>(creation - index->keys.begin());
        EXPECT_NE(std::find(cited.begin(), cited.end(), position), cited.end());
    }));
}

TEST_F(BuiltInBooks, HiddenBuiltInsLeaveTheListAndComeBack) {
    set_visible("strongs-real-hebrew", false);
    set_visible("kjv", false);
    auto listed = catalogue();
    // Both stay among the built-in books, marked hidden, but leave the listed modules.
    for (auto const& entry : listed["built_in"])
        EXPECT_EQ(entry["hidden"], entry["id"] == "kjv" || entry["id"] == "strongs-real-hebrew")
            << entry["id"];
    for (auto const& module : listed["modules"]) {
        EXPECT_NE(module["key"], key_of(books[0]));
        EXPECT_NE(module["key"], key_of(books[2]));
    }
    EXPECT_EQ(listed["modules"].size(), 3u);  // the user's lexicon, the Greek one and Nave's
    EXPECT_EQ(read_chapter(*m_modules, key_of(books[0]), "GEN", 1).error().render(),
              "This module is no longer installed");
    // Only the user's lexicon answers now, and a number it lacks gets the notice.
    EXPECT_EQ(strong_entry("H7225"), "<i>reshith</i>, beginning");
    EXPECT_EQ(strong_entry("H1"),
              "Strong\u2019s Hebrew lexicon supplies word meanings. Show it again in Library "
              "\u2192 Built-in books if hidden. No entry H1 is available.");

    set_visible("strongs-real-hebrew", true);
    set_visible("kjv", true);
    EXPECT_TRUE(strong_entry("H1").starts_with("<h>Strongs Real Hebrew</h>"));
    EXPECT_EQ(kjv_verse("GEN", 1, 1), "In the beginning God created the heaven and the earth.");
    for (auto const& entry : catalogue()["built_in"])
        EXPECT_EQ(entry["hidden"], false) << entry["id"];
}

}  // namespace
}  // namespace tamsel
