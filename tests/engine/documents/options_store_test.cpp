/*
 * Checks how library options are validated, brought to one canonical form, stored, and turned into
 * a decision to read documents again. `validate_options` is tried alone against a table of good
 * and bad values, then for the way it rewrites its argument. The other tests go through
 * `configure_library` and read back with `load_library_options`. They use the stamps in documents
 * as the sign: empty after a change that needs rereading, untouched otherwise.
 */
#include "engine/documents/options_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// Lays out the folders the path rules are about: "data" holds the library itself, "books" is a
// proper source with a subfolder and a file, and "other" is a real folder outside both.
class OptionsStore : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("options-store-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "data");
        fs::create_directories(m_root / "books" / "private");
        fs::create_directories(m_root / "other");
        // The unnamed stream closes at the end of the statement, so the file is complete on disk
        // before a test looks at it.
        std::ofstream(m_root / "books" / "one.pdf") << "x";
        m_data = m_root / "data";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Opens the library in the same folder that the tests pass to `validate_options` as the data
    // folder, and moves it out to the caller, who then owns the connection.
    Library library() {
        auto opened = open_library(m_data);
        EXPECT_TRUE(opened) << opened.error().render();
        return std::move(*opened);
    }
    // Joins all stamps into one string. group_concat gives NULL when there is nothing to join,
    // which is turned into "", so removed rows and emptied stamps look the same to the tests.
    static std::string stamps(Library& library) {
        auto statement =
            library.connection.prepare("SELECT group_concat(stamp,',') FROM documents");
        EXPECT_TRUE(statement && statement->step().value_or(false));
        return statement->is_null(0) ? "" : statement->text(0).value_or("?");
    }

    fs::path m_root;
    fs::path m_data;
};

TEST_F(OptionsStore, ChecksPriorityLanguagesAndPaths) {
    auto const books = m_root / "books";
    // The lambdas capture nothing, so they fit a plain function pointer. They get the root as an
    // argument because the paths are known only at run time.
    struct Case {
        char const* name;
        void (*change)(Options&, fs::path const& root);
        std::string message;  // empty: valid
    };
    // Each case changes one thing in otherwise default options, so the message can be traced to
    // it. Paths have to exist unless their absence is the point, or the "unavailable" message
    // would come before the rule under test.
    Case const cases[] = {
        {"capital priority", [](Options& o, fs::path const&) { o.priority = "Low"; },
         "Choose low or normal priority"},
        {"normal priority", [](Options& o, fs::path const&) { o.priority = "normal"; }, ""},
        {"two languages", [](Options& o, fs::path const&) { o.languages = "eng+grc"; }, ""},
        {"script language", [](Options& o, fs::path const&) { o.languages = "script/Hebrew"; }, ""},
        {"doubled language", [](Options& o, fs::path const&) { o.languages = "eng+eng"; }, ""},
        {"empty piece", [](Options& o, fs::path const&) { o.languages = "eng+"; },
         "Choose text recognition languages"},
        {"capitals", [](Options& o, fs::path const&) { o.languages = "ENG"; },
         "Choose text recognition languages"},
        {"no languages", [](Options& o, fs::path const&) { o.languages = ""; },
         "Choose text recognition languages"},
        {"missing folder", [](Options& o, fs::path const& r) { o.folders = {r / "nowhere"}; },
         "Library folder is unavailable: No such file or directory (os error 2)"},
        {"file as folder",
         [](Options& o, fs::path const& r) { o.folders = {r / "books" / "one.pdf"}; },
         "Library source must be a folder"},
        {"data folder", [](Options& o, fs::path const& r) { o.folders = {r / "data"}; },
         "Library sources must be outside the program data folder"},
        {"inside data",
         [](Options& o, fs::path const& r) {
             // Made first so that the folder is refused for its place and not for being missing.
             // It stays for the later cases, because `SetUp` runs once for the whole table.
             fs::create_directories(r / "data" / "inner");
             o.folders = {r / "data" / "inner"};
         },
         "Library sources must be outside the program data folder"},
        {"holds data", [](Options& o, fs::path const& r) { o.folders = {r}; },
         "Library sources must be outside the program data folder"},
        {"folder as file", [](Options& o, fs::path const& r) { o.files = {r / "books"}; },
         "Library file must be a file"},
        {"missing file", [](Options& o, fs::path const& r) { o.files = {r / "gone.pdf"}; },
         "Library file is unavailable: No such file or directory (os error 2)"},
        {"file in data",
         [](Options& o, fs::path const& r) {
             std::ofstream(r / "data" / "x.txt") << "x";
             o.files = {r / "data" / "x.txt"};
         },
         "Library files must be outside the program data folder"},
        {"private equals library",
         [](Options& o, fs::path const& r) {
             // A private folder may be the library folder itself, not only something below it,
             // which keeps the whole source private.
             o.folders = {r / "books"};
             o.never_share = {r / "books"};
         },
         ""},
        {"private inside",
         [](Options& o, fs::path const& r) {
             o.folders = {r / "books"};
             o.never_share = {r / "books" / "private"};
         },
         ""},
        {"private beside",
         [](Options& o, fs::path const& r) {
             // "other" exists but lies next to "books", so being outside every library folder is
             // the only reason to refuse it.
             o.folders = {r / "books"};
             o.never_share = {r / "other"};
         },
         "Private folders must be inside a library folder"},
        {"private without library",
         [](Options& o, fs::path const& r) { o.never_share = {r / "other"}; },
         "Private folders must be inside a library folder"},
        {"missing private", [](Options& o, fs::path const& r) { o.never_share = {r / "none"}; },
         "Private folder is unavailable: No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh options for each case, so that no setting carries over from the one before.
        Options options;
        c.change(options, m_root);
        auto checked = validate_options(options, m_data);
        // In the failing branch a wrongly accepted case compares as "valid", which shows in the
        // report and avoids asking a success for its error.
        if (c.message.empty())
            EXPECT_TRUE(checked) << checked.error().render();
        else
            EXPECT_EQ(checked ? "valid" : checked.error().render(), c.message);
    }
}

TEST_F(OptionsStore, StoresCanonicalSortedPathsOnce) {
    Options options;
    // The temporary folder may itself be reached through a link, so the expected paths are
    // resolved as well before they are compared.
    auto const books = fs::canonical(m_root / "books");
    auto const other = fs::canonical(m_root / "other");
    // Three spellings name two folders: the trailing separator and "private/.." both resolve to
    // "books". It must come out once, and before "other", although "other" was given first.
    options.folders = {m_root / "other", m_root / "books" / "",
                       m_root / "books" / "private" / ".."};
    options.files = {m_root / "books" / "one.pdf", m_root / "books" / "." / "one.pdf"};
    // Validation rewrites the options it is given, so the checks below read the same object again.
    ASSERT_TRUE(validate_options(options, m_data));
    ASSERT_EQ(options.folders.size(), 2u);
    EXPECT_EQ(options.folders[0], books);
    EXPECT_EQ(options.folders[1], other);
    ASSERT_EQ(options.files.size(), 1u);
    EXPECT_EQ(options.files[0], books / "one.pdf");
}

TEST_F(OptionsStore, ClearsStampsOnlyForChangesThatNeedRereading) {
    auto lib = library();
    auto loaded = load_library_options(lib);
    ASSERT_TRUE(loaded);
    // A new library has no settings row, and loading must then give the defaults instead of an
    // error.
    EXPECT_EQ(*loaded, Options::defaults());
    // Stores the defaults, so that the first case below is compared with a stored row.
    ASSERT_TRUE(configure_library(lib, Options::defaults(), false));

    struct Case {
        char const* name;
        void (*change)(Options&);
        bool rebuild;
        bool clears;
    };
    // The options pile up from case to case, as each starts from what the last one stored:
    // "paused" runs with normal priority already set. "nothing" and "rebuild" change no option and
    // differ only in the flag, so the flag alone must clear the stamps. The order of kinds counts
    // as a change even though the same kinds remain.
    Case const cases[] = {
        {"priority", [](Options& o) { o.priority = "normal"; }, false, false},
        {"paused", [](Options& o) { o.paused = true; }, false, false},
        {"nothing", [](Options&) {}, false, false},
        {"rebuild", [](Options&) {}, true, true},
        {"recognition", [](Options& o) { o.recognition = !o.recognition; }, false, true},
        {"languages", [](Options& o) { o.languages = "eng+heb"; }, false, true},
        {"kinds order", [](Options& o) { std::swap(o.kinds[0], o.kinds[1]); }, false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the one document back with its stamp, because an earlier case may have cleared it
        // and a later one would then pass or fail for the wrong reason.
        ASSERT_TRUE(lib.connection.execute(
            "DELETE FROM documents; INSERT INTO documents VALUES('/a','9:t','Ready')"));
        Options options = load_library_options(lib).value();
        c.change(options);
        auto stored = configure_library(lib, options, c.rebuild);
        ASSERT_TRUE(stored) << stored.error().render();
        EXPECT_EQ(stamps(lib), c.clears ? "" : "9:t");
        // Changes that keep the stamps still have to be stored, so every case is read back.
        EXPECT_EQ(load_library_options(lib).value(), options);
    }
}

TEST_F(OptionsStore, NothingIsStoredWhenValidationFails) {
    auto lib = library();
    Options options;
    options.priority = "high";
    // Asks for a rebuild as well, to show that validation comes before any write. Priority is the
    // only bad value, so the settings table must stay empty.
    auto stored = configure_library(lib, options, true);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().render(), "Choose low or normal priority");
    auto count = lib.connection.prepare("SELECT count(*) FROM settings");
    ASSERT_TRUE(count && count->step().value_or(false));
    EXPECT_EQ(count->int64(0).value_or(-1), 0);
}

// Stored options that no longer read would keep every reader failing, the options command
// included; storing new ones repairs the library and reads every document again.
TEST_F(OptionsStore, UnreadableStoredOptionsAreReplaced) {
    auto lib = library();
    // The stored text is proper JSON, but "paused" holds a number where a boolean belongs, so
    // reading fails on the type and not on the syntax.
    ASSERT_TRUE(
        lib.connection.execute("INSERT INTO settings VALUES(1,'{\"paused\":1}');"
                               "INSERT INTO documents VALUES('/a','9:t','Ready')"));
    auto broken = load_library_options(lib);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(
        broken.error().render().starts_with("invalid type: integer `1`, expected a boolean"));

    Options options;
    // A changed priority with no rebuild asked for keeps the stamps in the ordinary case. Here
    // they must go, since the old options cannot be read and there is nothing to compare with.
    options.priority = "normal";
    auto stored = configure_library(lib, options, false);
    ASSERT_TRUE(stored) << stored.error().render();
    EXPECT_EQ(load_library_options(lib).value(), options);
    EXPECT_EQ(stamps(lib), "");
}

}  // namespace
}  // namespace tamsel
