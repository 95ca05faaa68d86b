// Files in the modules folder made to stall whoever opens or reads them: a module whose
// verses are a view that never ends, a FIFO and a folder named like a module. Each becomes
// one refused module, and the catalogue keeps answering while the refresh meets them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "engine/library/module_db.h"
#include "engine/library/module_operations.h"
#include "engine/library/module_refresh_thread.h"
#include "engine/library/module_writer.h"
#include "engine/library/modules.h"
#include "platform/file_descriptor.h"
#include "tests/engine/library/library_fixture.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::execute_sql;
using testing::sample_bible;

// Every read of `verses` runs for ever: the view counts without end.
constexpr char const* endless_verses =
    "DROP TABLE verses; CREATE VIEW verses AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
    "SELECT n+1 FROM r) SELECT 'GEN' AS book,n AS chapter,1 AS verse,'' AS part,1 AS "
    "end_verse,'x' AS markup,0 AS paragraph FROM r";

class HostileFiles : public testing::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        m_data = m_root / "data";
        m_bibles = m_data / "bibles";
    }
    void TearDown() override {
        // Should an opener wait on the FIFO after all, a writer end lets it go on, so that
        // the test fails instead of hanging.
        (void)platform::FileDescriptor::open(m_bibles / "pipe.bible", O_WRONLY | O_NONBLOCK);
        LibraryTest::TearDown();
    }
    fs::path m_data;
    fs::path m_bibles;
};

TEST_F(HostileFiles, OpenerRefusesWhatIsNotAModuleFileBeforeReadingIt) {
    auto file = write_module(m_data, sample_bible("web")).value();
    ASSERT_EQ(::mkfifo((m_bibles / "pipe.bible").c_str(), 0644), 0);
    fs::create_directories(m_bibles / "folder.bible");
    struct Case {
        fs::path path;
        std::string message;
    };
    Case const cases[] = {
        {m_bibles / "pipe.bible", "Module file is not a regular file"},
        {m_bibles / "folder.bible", "Module file is a folder"},
        {m_bibles / "missing.bible", "No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto opened = open_module(c.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().render(), c.message);
    }
    EXPECT_TRUE(open_module(file));
}

// A view, a virtual table or a trigger where the format has a table is refused at the open;
// the recursive view would otherwise stall every read of the module.
TEST_F(HostileFiles, OpenerRefusesSchemasWhoseTablesAreNotTables) {
    struct Case {
        char const* sql;
        char const* message;
    };
    Case const cases[] = {
        {endless_verses, "Module table verses is not a table"},
        {"DROP TABLE books; CREATE VIRTUAL TABLE books USING fts5(code,position,name)",
         "Module table books is not a table"},
        {"DROP TABLE warnings; CREATE TRIGGER Warnings AFTER INSERT ON resources BEGIN "
         "SELECT 1; END",
         "Module table warnings is not a table"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        auto file = write_module(m_data, sample_bible("web")).value();
        execute_sql(file, c.sql);
        auto opened = open_module(file);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().render(), c.message);
    }
}

// A module made elsewhere with a title of 35 MB once froze the window at every start: each
// catalogue reply carried it into the page. Texts past their limits are refused at the open,
// book lists at the refresh, each as one refused module with the field's name.
TEST_F(HostileFiles, MetadataPastItsLimitsIsRefusedByTheRefresh) {
    auto good = write_module(m_data, sample_bible("web")).value().string();
    struct Case {
        char const* id;
        std::string sql;
        char const* message;
    };
    Case const cases[] = {
        {"title", "UPDATE module SET title=hex(zeroblob(17825792))",
         "Module title is longer than 4096 bytes"},
        {"short", "UPDATE module SET short_name=hex(zeroblob(2049))",
         "Module short name is longer than 4096 bytes"},
        {"licence", "UPDATE module SET licence=hex(zeroblob(65537))",
         "Module licence is longer than 65536 bytes"},
        {"numbering", "UPDATE module SET versification=hex(zeroblob(131073))",
         "Module versification is longer than 262144 bytes"},
        {"book", "UPDATE books SET name=hex(zeroblob(524288))",
         "Module book name is longer than 4096 bytes"},
        {"books",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<91) INSERT INTO "
         "books SELECT 'X'||i,1000+i,'Book' FROM n",
         "Module lists more than 92 books"},
    };
    std::vector<RefusedModule> expected;
    for (auto const& c : cases) {
        auto file = write_module(m_data, sample_bible(c.id)).value();
        execute_sql(file, c.sql);
        expected.push_back({file.string(), c.message});
    }
    Modules modules({m_data}, std::nullopt, {});
    auto catalog = modules.refresh();
    std::ranges::sort(catalog.refused, {}, &RefusedModule::path);
    std::ranges::sort(expected, {}, &RefusedModule::path);
    EXPECT_EQ(catalog.refused, expected);
    ASSERT_EQ(catalog.modules.size(), 1u);
    EXPECT_EQ(catalog.modules.front().key, good);
}

TEST_F(HostileFiles, AreRefusedWhileTheCatalogueKeepsAnswering) {
    auto good = write_module(m_data, sample_bible("web")).value().string();
    auto state = std::make_shared<Guarded<Modules>>(Modules({m_data}, std::nullopt, {}));
    auto thread = ModuleRefreshThread::start(state, 5ms);
    ASSERT_TRUE(thread);

    // They arrive after the first refresh, as a user's copies would: the endless module is
    // made and damaged outside the data folder and moved in whole, so that the refresh never
    // holds it open while it is being changed.
    auto const staging = m_data.parent_path() / (m_data.filename().string() + "-staging");
    auto endless = write_module(staging, sample_bible("endless")).value();
    execute_sql(endless, endless_verses);
    fs::rename(endless, m_bibles / "endless.bible");
    ASSERT_EQ(::mkfifo((m_bibles / "pipe.bible").c_str(), 0644), 0);
    fs::create_directories(m_bibles / "folder.bible");

    std::vector<RefusedModule> const expected{
        {(m_bibles / "endless.bible").string(), "Module table verses is not a table"},
        {(m_bibles / "folder.bible").string(), "Module file is a folder"},
        {(m_bibles / "pipe.bible").string(), "Module file is not a regular file"},
    };
    auto sorted_refused = [&] {
        auto refused = module_catalog(*state).value().refused;
        std::ranges::sort(refused, {}, &RefusedModule::path);
        return refused;
    };
    // The calls of the page, timed from this thread while the refresh thread meets the
    // files, until all three are refused and a little after.
    Clock::duration slowest{};
    auto const deadline = Clock::now() + 10s;
    std::optional<Clock::time_point> settled;
    while (Clock::now() < deadline && (!settled || Clock::now() < *settled + 100ms)) {
        auto const start = Clock::now();
        auto catalog = module_catalog(*state);
        auto chapter = read_chapter(*state, good, "GEN", 1);
        slowest = std::max(slowest, Clock::now() - start);
        ASSERT_TRUE(catalog);
        ASSERT_TRUE(chapter) << chapter.error().render();
        EXPECT_EQ(chapter->size(), 6u);
        if (!settled && catalog->refused.size() == expected.size())
            settled = Clock::now();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(sorted_refused(), expected);
    EXPECT_LT(slowest, 100ms) << "the catalogue waited on a file";
    EXPECT_EQ(module_catalog(*state).value().modules.size(), 1u);
}

}  // namespace
}  // namespace tamsel
