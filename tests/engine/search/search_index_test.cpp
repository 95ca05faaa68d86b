/*
 * Checks how a search index is built, reused, refused and abandoned, by writing small modules to
 * disk, building from them and reading the resulting database with plain SQL. The build helper
 * passes the shared cancel flag and a progress callback; the numbers it records tell a real build
 * (0, then running totals) from a reused index or an early cancel (no calls). The names left in
 * the index folder show whether a failed build cleaned up after itself.
 */
#include "engine/search/search_index.h"

#include <thread>

#include <gtest/gtest.h>

#include "engine/search/index_files.h"
#include "search_fixture.h"

namespace tamsel::testing {
namespace {

using Counts = std::vector<std::uint64_t>;

// Two verses, hence the final progress count of 2 in the tests that use this sample. Only John
// carries Strong's numbers; Genesis has inline tags and a line break that must become a space
// between words.
ModuleContent greek_bible() {
    ModuleContent content;
    content.metadata = ModuleMetadata::create("greek", "bible", "Greek Sample");
    content.add_book("JHN", "John");
    content.add_book("GEN", "Genesis");
    // Listed out of canonical order on purpose: records follow the module's own book order.
    content.verses.push_back(verse("JHN", 1, 1,
                                   "<w strong=\"G1722\">\u1F18\u03BD</w> "
                                   "<w strong=\"G746\">\u1F00\u03C1\u03C7\u1FC7</w>"));
    content.verses.push_back(verse("GEN", 1, 1, "In the <i>beginning</i><br/>God"));
    return content;
}

class SearchIndexTest : public SearchTest {
  protected:
    // Counts are appended, never cleared, so a test that reuses a filled vector must clear it
    // first. The callback keeps only the pointer, which must stay valid until the build returns.
    Result<SearchIndex> build(std::string const& module, Counts* counts = nullptr) {
        return build_search_index(module, m_index_folder, m_cancel, [counts](std::uint64_t n) {
            if (counts)
                counts->push_back(n);
        });
    }
    // Reads the first column as text, which is why queries join numbers with an empty string. A
    // statement that fails to prepare is reported once and gives an empty list, since the loop
    // tests it again.
    static std::vector<std::string> column(SearchIndex& index, std::string const& sql) {
        std::vector<std::string> values;
        auto statement = index.connection().prepare(sql);
        EXPECT_TRUE(statement);
        while (statement && *statement->step())
            values.push_back(*statement->text(0));
        return values;
    }

    // Shared with the running build, so a progress callback can set it midway. Tests that set it
    // must put it back to false before the next build.
    CancelFlag m_cancel{false};
};

TEST_F(SearchIndexTest, WritesRecordsTokensAndVocabulary) {
    auto module = write(greek_bible());
    Counts counts;
    auto index = build(module, &counts);
    ASSERT_TRUE(index) << index.error().render();
    EXPECT_EQ(counts, (Counts{0, 2}));
    EXPECT_EQ(index_folder_names(), std::vector<std::string>{index_file_name("search-", module)});
    EXPECT_EQ(column(*index, "SELECT stamp FROM source"),
              std::vector<std::string>{*search_index_stamp(module)});
    EXPECT_EQ(column(*index, "SELECT book||' '||id||' '||text FROM records ORDER BY id"),
              (std::vector<std::string>{"JHN 1 \u1F18\u03BD \u1F00\u03C1\u03C7\u1FC7",
                                        "GEN 2 In the beginning God"}));
    // Row 1 is the John verse. A token is an x and the hex of its UTF-8 bytes: folded epsilon (ce
    // b5) and nu (ce bd) give xceb5cebd, and G746 gives x47373436.
    EXPECT_EQ(column(*index, "SELECT folded||'|'||strong FROM words WHERE rowid=1"),
              std::vector<std::string>{"xceb5cebd xceb1cf81cf87ceb7|" +
                                       std::string("x4731373232 x47373436")});
    // Sorted by bytes: Latin words come before Greek ones, and alpha (ce b1) before epsilon (ce
    // b5).
    EXPECT_EQ(column(*index, "SELECT token FROM vocabulary WHERE exact=0 ORDER BY token"),
              (std::vector<std::string>{"beginning", "god", "in", "the", "\u03B1\u03C1\u03C7\u03B7",
                                        "\u03B5\u03BD"}));
    // Four English words and two Greek ones, the latter with their accents kept.
    EXPECT_EQ(column(*index, "SELECT count(*)||'' FROM vocabulary WHERE exact=1"),
              std::vector<std::string>{"6"});
}

// A file from elsewhere may hold verses of a book its book list lacks: the records keep
// the order of a sort by book position, such verses first, and a verse of no book at all
// still ends the build rather than being left out.
TEST_F(SearchIndexTest, VersesOfUnlistedBooksKeepTheirPlace) {
    // Writes the sample afresh on each call, because the second change looks for the GEN row that
    // the first one renamed. The connection is local, so it is gone before the build reads the
    // file.
    auto changed = [&](char const* change) {
        auto module = write(greek_bible());
        auto db = sqlite::Database::open(module, sqlite::Database::Access::CreateWritable);
        EXPECT_TRUE(db && db->execute(change));
        return module;
    };
    auto index = build(changed("UPDATE verses SET book='XYZ' WHERE book='GEN'"));
    ASSERT_TRUE(index) << index.error().render();
    EXPECT_EQ(column(*index, "SELECT book||' '||id FROM records ORDER BY id"),
              (std::vector<std::string>{"XYZ 1", "JHN 2"}));

    auto unbound = build(changed("UPDATE verses SET book=NULL WHERE book='GEN'"));
    ASSERT_FALSE(unbound);
    EXPECT_EQ(unbound.error().render(), "Invalid column type Null at index: 0, name: book");
}

TEST_F(SearchIndexTest, ReusesACurrentIndexAndRebuildsAChangedModule) {
    auto module = write(greek_bible());
    ASSERT_TRUE(build(module));
    Counts counts;
    ASSERT_TRUE(build(module, &counts));
    EXPECT_TRUE(counts.empty()) << "a current index is reused without progress";

    // Same content, new last-write time.
    fs::last_write_time(module, fs::last_write_time(module) + std::chrono::seconds(5));
    // The new time alone makes the index stale, although the content is equal.
    ASSERT_TRUE(build(module, &counts));
    EXPECT_EQ(counts, (Counts{0, 2}));
    EXPECT_EQ(index_folder_names().size(), 1u) << "no temporary file is left";
}

// A dropped index waits, open, for the next search of its module; a changed module or an
// index file replaced or removed since is opened and checked again from the file.
TEST_F(SearchIndexTest, KeepsADroppedIndexOpenWhileItsModuleAndFileStay) {
    auto module = write(greek_bible());
    // Compared as an address only; it is never used once its index has been dropped.
    sqlite3* handle = nullptr;
    {
        auto index = build(module);
        ASSERT_TRUE(index);
        handle = index->connection().handle();
    }
    {
        auto index = build(module);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->connection().handle(), handle) << "the idle connection is taken";
        // The first index is still alive here and holds the idle connection, so this one needs its
        // own.
        auto second = build(module);
        ASSERT_TRUE(second);
        EXPECT_NE(second->connection().handle(), handle) << "one search at a time per connection";
    }

    // Connections from the block above may still be waiting, so a build that looked only at those
    // would report no progress.
    fs::remove(m_index_folder / index_file_name("search-", module));
    Counts counts;
    ASSERT_TRUE(build(module, &counts));
    EXPECT_EQ(counts, (Counts{0, 2})) << "a removed index file is built again";

    fs::last_write_time(module, fs::last_write_time(module) + std::chrono::seconds(5));
    counts.clear();
    auto index = build(module, &counts);
    ASSERT_TRUE(index);
    EXPECT_EQ(counts, (Counts{0, 2})) << "a changed module is indexed again";
    // The stamp is computed after the time change, so an old connection would show a different
    // one.
    EXPECT_EQ(column(*index, "SELECT stamp FROM source"),
              std::vector<std::string>{*search_index_stamp(module)});
}

TEST_F(SearchIndexTest, EmptyModulesEntriesAndCommentaries) {
    ModuleContent empty;
    empty.metadata = ModuleMetadata::create("empty", "bible", "Empty");
    Counts counts;
    auto index = build(write(empty), &counts);
    ASSERT_TRUE(index);
    // The closing total is reported even when it is zero.
    EXPECT_EQ(counts, (Counts{0, 0}));

    ModuleContent dictionary;
    dictionary.metadata = ModuleMetadata::create("dict", "dictionary", "Dictionary");
    dictionary.entries = {{"Zion", "zion", "", "A hill"}, {"Aaron", "aaron", "", "A priest"}};
    index = build(write(dictionary));
    ASSERT_TRUE(index);
    // Zion was added first but Aaron gets the lower id. Entries have no verse, so the book is
    // empty and the chapter 0, which gives "Aaron//0".
    EXPECT_EQ(column(*index, "SELECT label||'/'||book||'/'||chapter FROM records ORDER BY id"),
              (std::vector<std::string>{"Aaron//0", "Zion//0"}));

    ModuleContent commentary;
    commentary.metadata = ModuleMetadata::create("comm", "commentary", "Commentary");
    commentary.add_book("GEN", "Genesis");
    commentary.commentary = {{VerseRef("GEN", 1, 1), VerseRef("GEN", 1, 5), "Light"}};
    index = build(write(commentary));
    ASSERT_TRUE(index);
    EXPECT_EQ(column(*index, "SELECT label FROM records"),
              std::vector<std::string>{"GEN 1:1\u2013GEN 1:5"});
}

TEST_F(SearchIndexTest, RefusesKindsWithoutSearchAfterStarting) {
    ModuleContent topics;
    topics.metadata = ModuleMetadata::create("plan", "devotional", "Daily");
    topics.entries = {{"01-01", "01-01", "", "Read"}};
    Counts counts;
    auto index = build(write(topics), &counts);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().render(), search_unsupported_text);
    // The single 0 shows that the refusal comes after the first progress report, unlike a cancel
    // set beforehand.
    EXPECT_EQ(counts, (Counts{0}));
    EXPECT_TRUE(index_folder_names().empty());
}

TEST_F(SearchIndexTest, CancelAndChangesLeaveNoFiles) {
    ModuleContent big;
    big.metadata = ModuleMetadata::create("big", "bible", "Big");
    big.add_book("PSA", "Psalms");
    // Enough verses to pass the progress reports at 500 and 1000. References stay unique: number
    // 99 becomes 1:100, 100 becomes 2:1 and 1200 becomes 13:1.
    for (std::uint32_t number = 1; number <= 1200; ++number)
        big.verses.push_back(verse("PSA", 1 + number / 100, number % 100 + 1, "word"));
    auto module = write(big);

    m_cancel = true;
    Counts counts;
    auto index = build(module, &counts);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().render(), search_cancelled_text);
    EXPECT_TRUE(counts.empty()) << "a flag set at the start touches nothing";

    m_cancel = false;
    index = build_search_index(module, m_index_folder, m_cancel, [&](std::uint64_t n) {
        counts.push_back(n);
        if (n == 500)
            m_cancel = true;
    });
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().render(), search_cancelled_text);
    // The report at 1000 never comes, so the flag is noticed within the next 500 records.
    EXPECT_EQ(counts, (Counts{0, 500}));
    EXPECT_TRUE(index_folder_names().empty());

    m_cancel = false;
    index = build_search_index(module, m_index_folder, m_cancel, [&](std::uint64_t n) {
        // The module changes while it is being read, so the records could belong to two states of
        // it; the build must fail rather than keep them.
        if (n == 500)
            fs::last_write_time(module, fs::last_write_time(module) + std::chrono::seconds(3));
    });
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().render(), module_changed_text);
    EXPECT_TRUE(index_folder_names().empty());

    // An older index survives a failed rebuild untouched.
    ASSERT_TRUE(build(module));
    auto const before = fs::last_write_time(m_index_folder / index_file_name("search-", module));
    // Makes the index stale. Without this the next build would reuse it, and the callback that
    // cancels would never run.
    fs::last_write_time(module, fs::last_write_time(module) + std::chrono::seconds(3));
    index = build_search_index(module, m_index_folder, m_cancel, [&](std::uint64_t n) {
        if (n == 1000)
            m_cancel = true;
    });
    ASSERT_FALSE(index);
    EXPECT_EQ(index_folder_names(), std::vector<std::string>{index_file_name("search-", module)});
    // An equal time tells the old file from one rewritten under the same name.
    EXPECT_EQ(fs::last_write_time(m_index_folder / index_file_name("search-", module)), before);
}

TEST_F(SearchIndexTest, TwoBuildsOfOneModuleAtOnceBothSucceed) {
    auto module = write(greek_bible());
    // Starting as failures, both results fail the checks below unless their thread really assigns
    // them. Each thread writes only its own result, and both are read after the joins.
    Result<SearchIndex> first = failure("not run"), second = failure("not run");
    std::thread a([&] { first = build(module); });
    std::thread b([&] { second = build(module); });
    a.join();
    b.join();
    ASSERT_TRUE(first) << first.error().render();
    ASSERT_TRUE(second) << second.error().render();
    EXPECT_EQ(index_folder_names().size(), 1u);
}

TEST_F(SearchIndexTest, InvalidStoredMarkupEndsTheBuild) {
    auto module = write(greek_bible());
    {
        // The markup is changed by SQL after writing, so it is the build that meets the bad tag.
        // The inner block closes this connection first.
        auto db = sqlite::Database::open(module, sqlite::Database::Access::CreateWritable);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute("UPDATE verses SET markup='<script>x</script>' WHERE book='GEN'"));
    }
    auto index = build(module);
    ASSERT_FALSE(index);
    EXPECT_TRUE(index_folder_names().empty());
}

}  // namespace
}  // namespace tamsel::testing
