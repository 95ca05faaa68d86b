#include "engine/document_reader/stored_options_check.h"

#include <gtest/gtest.h>

#include "engine/documents/library_database.h"
#include "reader_fixture.h"

namespace tamsel::document_reader {
namespace {

namespace fs = std::filesystem;

constexpr char const* changed_text =
    "Indexing settings changed; reading paused at the last completed page";

class StoredOptionsCheckTest : public testing::ReaderTest {
  protected:
    // Stores `options` in the library of `folder` through a connection of its own, as the
    // library pass does while a reader runs.
    void store(fs::path const& folder, Options const& options) {
        auto library = open_library(folder);
        ASSERT_TRUE(library) << library.error().render();
        ASSERT_TRUE(library->connection.execute(
            "INSERT INTO settings VALUES(1,'" + options.to_json().value() +
            "') ON CONFLICT(id) DO UPDATE SET value=excluded.value"));
    }
    std::string outcome(StoredOptionsCheck& check) {
        auto const checked = check.check();
        return checked ? "" : checked.error().render();
    }
};

// The check keeps its connection from page to page; each check must still see what was
// committed since the one before, and a library file put in place of the old one.
TEST_F(StoredOptionsCheckTest, SeesEveryChangeBetweenChecks) {
    auto const data = m_root / "data";
    fs::create_directories(data);
    Options options = Options::defaults();
    options.folders = {m_root / "books"};
    StoredOptionsCheck check(data / "document-cache", options);
    EXPECT_EQ(outcome(check), "");  // no library yet

    // The library keeps a connection open meanwhile, as the library pass does while a reader
    // runs, so its write-ahead files stay.
    std::optional<Library> library;
    library.emplace(open_library(data).value());
    EXPECT_EQ(outcome(check), "");  // no stored options

    Options paused = options;
    paused.paused = true;
    struct Step {
        char const* what;
        Options const* stored;
        char const* expected;
    };
    Step const steps[] = {{"same", &options, ""},
                          {"paused", &paused, changed_text},
                          {"paused again", &paused, changed_text},
                          {"resumed", &options, ""}};
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        store(data, *step.stored);
        EXPECT_EQ(outcome(check), step.expected);
    }

    // A library made afresh in place of the old one is read, not the file opened before.
    library.reset();
    for (char const* name : {"library.sqlite", "library.sqlite-wal", "library.sqlite-shm"})
        fs::remove(data / name);
    store(data, paused);
    EXPECT_EQ(outcome(check), changed_text);
    fs::remove(data / "library.sqlite");
    EXPECT_EQ(outcome(check), "");

    StoredOptionsCheck rootless("/", options);
    EXPECT_EQ(outcome(rootless), "Missing library folder");
}

}  // namespace
}  // namespace tamsel::document_reader
