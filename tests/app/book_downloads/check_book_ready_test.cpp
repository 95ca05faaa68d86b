/*
 * Runs check_book_ready on small modules made on the spot and compares the results, error texts
 * and file bytes. Each test gets its own folder holding a kept file, which stands for the finished
 * download, and a work folder in which the checked copy appears. One test follows a good book
 * through to its stamped source text; the others alter the file, the catalogue entry or the cancel
 * flag and expect a refusal.
 */
#include "app/book_downloads/ready/check_book_ready.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/library/module_db.h"
#include "tests/app/book_downloads/archive_fixtures.h"
#include "tests/app/book_downloads/book_fixtures.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace book_downloads;

// Not computed from the kept file: the tests only hand it over, and the first one looks for it at
// the end of the stamped line.
constexpr char const* digest = "feedface00000000000000000000000000000000000000000000000000000000";

// The source id and kind agree with the module that SetUp writes, so a test gets a mismatch by
// changing one field.
CatalogEntry library_entry() {
    CatalogEntry entry;
    entry.id = "kjv";
    entry.source_id = "kjv";
    entry.kind = "bible";
    entry.source = "Orvelle Tamsel library";
    entry.url = "https://127.0.0.1/library/bibles/kjv.bible";
    return entry;
}

class CheckBookReady : public ::testing::Test {
  protected:
    // The process id and test name keep parallel runs apart. Leftovers are removed first because
    // copy_file fails on an existing target, and creating the work folder also creates the root
    // that the kept file goes into.
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tamsel-ready-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(work());
        m_kept = m_root / "kjv-kept.bible";
        fs::copy_file(write_library_bible(m_root / "made", "kjv"), m_kept);
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path work() const { return m_root / "work"; }

    fs::path m_root;
    fs::path m_kept;
    std::atomic<bool> m_cancel{false};
};

TEST_F(CheckBookReady, StampsACopyAndLeavesTheKeptFileAlone) {
    auto const before = read_bytes(m_kept);
    auto entry = library_entry();
    auto ready = check_book_ready(entry, m_kept, work(), digest, m_cancel);
    ASSERT_TRUE(ready) << ready.error().render();
    // The copy is called kjv.bible although the kept file is kjv-kept.bible, so its name does not
    // come from the kept file.
    EXPECT_EQ(*ready, work() / "converted" / "bibles" / "kjv.bible");
    EXPECT_EQ(read_bytes(m_kept), before);

    auto module = open_module(*ready);
    ASSERT_TRUE(module) << module.error().render();
    auto const& source = module->metadata().source;
    // Takes what follows the first newline. If there is none, find returns npos, adding one wraps
    // to 0, and the whole source is compared, which the next check then reports.
    auto const line = source.substr(source.find('\n') + 1);
    EXPECT_TRUE(source.starts_with("Orvelle Tamsel library\n")) << source;
    EXPECT_TRUE(line.starts_with("Orvelle Tamsel library; " + entry.url +
                                 "; module format revision not stated; downloaded at Unix time "))
        << line;
    EXPECT_TRUE(line.ends_with(std::string("; sha256=") + digest)) << line;
    // The time differs between runs, so the checks above cover only the text around it. Rebuilding
    // the line from the module's own imported_at shows that both hold the same time.
    EXPECT_EQ(line, library_provenance(entry, module->metadata().imported_at, digest));
}

// A downloaded file is somebody else's SQL. Whatever it carries besides the module format is
// refused before our statement touches it, and nothing it defines runs.
TEST_F(CheckBookReady, RefusesWhatTheModuleFormatDoesNotHave) {
    struct Case {
        char const* name;
        std::string sql;
        std::string message;
    };
    // The first case adds a table and a trigger, and the message names the table. The redefined
    // warnings table shows that a familiar name is not enough, and a view under that name gets a
    // different message.
    Case const cases[] = {
        {"a trigger on the stamped row",
         "CREATE TABLE evidence(x);CREATE TRIGGER stamp_hook AFTER UPDATE ON module BEGIN "
         "INSERT INTO evidence VALUES(1); END;",
         "The downloaded book holds more than a module (the table evidence). Nothing was "
         "installed"},
        {"a trigger alone",
         "CREATE TRIGGER stamp_hook AFTER UPDATE ON module BEGIN DELETE FROM verses; END;",
         "The downloaded book holds more than a module (the trigger stamp_hook). Nothing was "
         "installed"},
        {"a view", "CREATE VIEW extra AS SELECT * FROM verses;",
         "The downloaded book holds more than a module (the view extra). Nothing was installed"},
        {"an index of its own", "CREATE INDEX extra_index ON verses(markup);",
         "The downloaded book holds more than a module (the index extra_index). Nothing was "
         "installed"},
        {"a format table with another definition",
         "DROP TABLE warnings;CREATE TABLE warnings(ordinal INTEGER PRIMARY KEY,message TEXT "
         "NOT NULL DEFAULT (random()));",
         "The downloaded book holds more than a module (the table warnings). Nothing was "
         "installed"},
        {"a view in the place of a format table",
         "DROP TABLE warnings;CREATE VIEW warnings AS SELECT 1 AS ordinal,'x' AS message;",
         "Module table warnings is not a table"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases produce the same copy path, so a file left by the previous case could be
        // mistaken for this one's result.
        fs::remove_all(work());
        fs::create_directories(work());
        auto const kept = m_root / (std::string(c.name) + ".bible");
        fs::copy_file(m_kept, kept, fs::copy_options::overwrite_existing);
        run_sql(kept, c.sql);
        // Read after the SQL has run, so the comparisons below show only what the check itself
        // changed.
        auto const before = read_bytes(kept);
        auto ready = check_book_ready(library_entry(), kept, work(), digest, m_cancel);
        ASSERT_FALSE(ready);
        EXPECT_EQ(ready.error().render(), c.message);
        EXPECT_EQ(read_bytes(kept), before);
        // The copy was never stamped: its triggers had no chance to run.
        auto const copy = work() / "converted" / "bibles" / "kjv.bible";
        EXPECT_EQ(read_bytes(copy), before);
    }
}

// Only source_id and kind vary while entry.id stays "kjv", so the first refusal rests on
// source_id. A known but different kind and an unknown kind give different messages.
TEST_F(CheckBookReady, RefusesAnotherBookThanTheListNamed) {
    struct Case {
        char const* name;
        std::string id, kind;
        std::string message;
    };
    Case const cases[] = {
        {"another id", "web", "bible", different_library_book_text},
        {"another kind", "kjv", "commentary", different_library_book_text},
        {"an unknown kind", "kjv", "scroll", "Unknown module kind: scroll"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work());
        fs::create_directories(work());
        auto entry = library_entry();
        entry.source_id = c.id;
        entry.kind = c.kind;
        auto ready = check_book_ready(entry, m_kept, work(), digest, m_cancel);
        ASSERT_FALSE(ready);
        EXPECT_EQ(ready.error().render(), c.message);
    }
}

TEST_F(CheckBookReady, NeedsExactlyOneMetadataRowAndStopsAtCancel) {
    auto const empty = m_root / "empty.bible";
    fs::copy_file(m_kept, empty);
    // The table stays and only its row goes, so the refusal is about the row count and not the
    // table definitions.
    run_sql(empty, "DELETE FROM module;");
    auto ready = check_book_ready(library_entry(), empty, work(), digest, m_cancel);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().render(), "A module must contain exactly one metadata row");

    fs::remove_all(work());
    fs::create_directories(work());
    // Set before the call, with a file and entry that the first test shows to be acceptable, so
    // cancelling is the only reason left to refuse.
    m_cancel = true;
    ready = check_book_ready(library_entry(), m_kept, work(), digest, m_cancel);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().render(), "Download cancelled");
}

}  // namespace
}  // namespace tamsel::testing
