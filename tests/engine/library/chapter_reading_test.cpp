/*
 * Reads chapters of installed modules through the shared catalogue and checks what a failed read
 * does to that catalogue. The fixture writes one sample Bible, whose path as text is its key, and
 * the tests build Modules over its folder inside a Guarded, which hands out access under a lock. A
 * refresh has to come before a successful read, since keys are looked up among the listed modules.
 * A chapter that does not exist leaves the module listed, whereas a damaged verse moves it to the
 * refused list until its file changes.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/library/module_operations.h"
#include "engine/library/module_refresh_thread.h"
#include "engine/library/module_writer.h"
#include "engine/library/modules.h"
#include "engine/library/strong_lookup.h"
#include "tests/engine/library/library_fixture.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::execute_sql;
using testing::sample_bible;

class ChapterReading : public testing::LibraryTest {
  protected:
    void SetUp() override {
        // The paths below are built on m_root, which belongs to the base class, so its SetUp comes
        // first.
        LibraryTest::SetUp();
        m_data = m_root / "data";
        m_file = write_module(m_data, sample_bible("web")).value();
        m_key = m_file.string();
    }

    fs::path m_data;
    fs::path m_file;
    std::string m_key;
};

TEST_F(ChapterReading, ReadsThroughTheOpenModule) {
    Guarded<Modules> state(Modules({m_data}, std::nullopt, {}));
    ASSERT_TRUE(rescan_modules(state));
    // The sample supplies the expected values: its first six verses are Genesis 1 and its last is
    // Exodus 1:1.
    auto const written = sample_bible().verses;
    EXPECT_EQ(read_chapter(state, m_key, "EXO", 1).value(),
              std::vector<ChapterVerse>{written.back()});
    EXPECT_EQ(written.back().reference, (VerseRef{"EXO", 1, 1, ""}));
    // The same lookup made on Modules directly, with the lock taken by the caller instead of by
    // read_chapter.
    auto genesis = state.with_lock([&](Modules& m) { return m.chapter(m_key, "GEN", 1); });
    ASSERT_TRUE(genesis);
    EXPECT_EQ(*genesis, std::vector<ChapterVerse>(written.begin(), written.begin() + 6));
}

TEST_F(ChapterReading, MissingChaptersAreEmptyAndKeepTheModuleListed) {
    Guarded<Modules> state(Modules({m_data}, std::nullopt, {}));
    ASSERT_TRUE(rescan_modules(state));
    struct Case {
        char const* book;
        std::uint32_t chapter;
    };
    // Book codes are matched with their case, so Gen finds nothing although GEN 1 exists.
    for (auto const& c : {Case{"GEN", 0}, Case{"GEN", 2}, Case{"REV", 1}, Case{"Gen", 1}}) {
        SCOPED_TRACE(std::string(c.book) + " " + std::to_string(c.chapter));
        EXPECT_EQ(read_chapter(state, m_key, c.book, c.chapter).value(),
                  std::vector<ChapterVerse>{});
    }
    // None of the misses counted as a fault of the module, which would have taken it off the list.
    EXPECT_EQ(state.with_lock([](Modules& m) { return m.snapshot().modules.size(); }).value(), 1u);
}

TEST_F(ChapterReading, KeysThatAreNotListedAreNoLongerInstalled) {
    auto builtin = m_root / "built-in-books";
    auto hidden = write_module(builtin, sample_bible("hidden")).value();
    // The hidden module's file exists, and its id in the last argument is what keeps it out. Its
    // key gets the same answer as a path that names no module and as an empty key.
    Guarded<Modules> state(Modules({m_data}, builtin, {"hidden"}));
    ASSERT_TRUE(rescan_modules(state));
    for (auto const& key : {hidden.string(), m_key + "x", std::string()}) {
        SCOPED_TRACE(key);
        auto read = read_chapter(state, key, "GEN", 1);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().render(), "This module is no longer installed");
    }
}

TEST_F(ChapterReading, AnUnreadableModuleLeavesTheCatalogueUntilItsFileChanges) {
    // Damaged before the first refresh, so the catalogue remembers the damaged file's
    // fingerprint. Opening does not read verses; the first chapter read finds the fault.
    execute_sql(m_file, "UPDATE verses SET markup='<script>x</script>' WHERE verse=2");
    // A second, undamaged module shows that a fault removes the module it was found in and leaves
    // the others.
    auto other = write_module(m_data, sample_bible("other")).value();
    Guarded<Modules> state(Modules({m_data}, std::nullopt, {}));
    ASSERT_TRUE(rescan_modules(state));

    // The damage lies in rows of verse 2, and Exodus 1 holds verse 1 alone, so this read succeeds
    // and the module stays listed.
    EXPECT_EQ(read_chapter(state, m_key, "EXO", 1).value().size(), 1u);
    // One bad verse fails the whole chapter, and the failed read itself takes the module out of
    // the catalogue; no rescan is needed for that.
    auto failed = read_chapter(state, m_key, "GEN", 1);
    ASSERT_FALSE(failed);
    std::string const message = "Unsafe stored verse: Unsafe markup element: script";
    EXPECT_EQ(failed.error().render(), message);

    auto snapshot = [&] {
        return state.with_lock([](Modules& m) { return m.snapshot(); }).value();
    };
    std::vector<RefusedModule> const refused{{m_key, message}};
    auto catalog = snapshot();
    ASSERT_EQ(catalog.modules.size(), 1u);
    EXPECT_EQ(catalog.modules[0].key, other.string());
    EXPECT_EQ(catalog.refused, refused);
    // The chapter that could be read a moment ago is now out of reach too, because refusal applies
    // to the whole module.
    EXPECT_EQ(read_chapter(state, m_key, "EXO", 1).error().render(),
              "This module is no longer installed");

    // Refreshes keep it refused, with the same message, without opening it.
    ASSERT_TRUE(rescan_modules(state));
    ASSERT_TRUE(rescan_modules(state));
    catalog = snapshot();
    EXPECT_EQ(catalog.modules.size(), 1u);
    EXPECT_EQ(catalog.refused, refused);

    // Writing the sample again puts a new file at the same path. Its fingerprint differs from the
    // remembered one, so the rescan opens it and the refusal is cleared.
    write_module(m_data, sample_bible("web")).value();
    ASSERT_TRUE(rescan_modules(state));
    catalog = snapshot();
    EXPECT_EQ(catalog.modules.size(), 2u);
    EXPECT_TRUE(catalog.refused.empty());
    EXPECT_TRUE(read_chapter(state, m_key, "GEN", 1));
}

TEST_F(ChapterReading, APoisonedCatalogueAnswersEveryModuleCommand) {
    Guarded<Modules> state(Modules({m_data}, std::nullopt, {}));
    // The exception passes through with_lock to the caller and leaves the lock poisoned. The
    // commands below then stop at the lock, before any key is looked up, which is why no rescan is
    // needed here.
    EXPECT_THROW((void)state.with_lock([](Modules&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    std::string const poisoned = "poisoned lock: another task failed inside";
    EXPECT_EQ(read_chapter(state, m_key, "GEN", 1).error().render(), poisoned);
    EXPECT_EQ(map_reference(state, m_key, m_key, VerseRef{"GEN", 1, 1}).error().render(), poisoned);
    EXPECT_EQ(module_catalog(state).error().render(), poisoned);
    EXPECT_EQ(rescan_modules(state).error().render(), poisoned);
    EXPECT_EQ(strong_entry(state, "H1").error().render(), poisoned);
    EXPECT_EQ(apply_hidden_builtins(state, {}).error().message(), poisoned);
}

// Readers, explicit rescans, the refresh thread and a writer replacing a module file all at
// once: every use of a module's connection happens under the catalogue's lock, so the
// connections (opened without SQLite's own mutex) are never used by two threads together.
// Run under ThreadSanitizer to see a race if one appears.
TEST_F(ChapterReading, ReadsAndRefreshesFromSeveralThreads) {
    auto state = std::make_shared<Guarded<Modules>>(Modules({m_data}, std::nullopt, {}));
    auto thread = ModuleRefreshThread::start(state, 1ms);
    ASSERT_TRUE(thread);

    // The flag and counters are declared before the workers, so they are destroyed after them; a
    // jthread joins in its destructor and may use them until then.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> failures{0};
    std::vector<std::jthread> workers;
    for (int reader = 0; reader < 4; ++reader)
        workers.emplace_back([&] {
            while (!done) {
                auto verses = read_chapter(*state, m_key, "GEN", 1);
                // An empty chapter counts as a failure too: while the file is being replaced, a
                // reader must still get verses from either the old or the new module.
                if (!verses || verses->empty() || verses->front().reference.book != "GEN")
                    ++failures;
                (void)strong_entry(*state, "H1");
                ++reads;
            }
        });
    workers.emplace_back([&] {
        while (!done)
            (void)rescan_modules(*state);
    });
    workers.emplace_back([&] {
        // Each write renames a new file over the module, so refreshes reopen it.
        for (int round = 0; round < 20; ++round)
            (void)write_module(m_data, sample_bible("web"));
    });
    // The writer was added last, so this waits for its 20 rounds while the readers and the rescans
    // carry on.
    workers.back().join();
    // The 200 reads are counted over all four readers together.
    while (reads < 200)
        std::this_thread::sleep_for(1ms);
    // The flag must be set before clear(), whose joins would otherwise wait on loops that never
    // end. Once they return, no worker can still change failures.
    done = true;
    workers.clear();
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace tamsel
