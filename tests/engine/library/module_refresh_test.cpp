/*
 * Checks how a set of module folders is turned into a catalogue and kept up to date. A Modules
 * object remembers what it has opened and compares files by size and last-write time, so the tests
 * damage files with or without changing these to see whether one was reopened. Some tests call
 * refresh() directly; others go through the lock, the rescan function or the background thread.
 * The flag for a running update is shared by the whole process, and its tests set it through a
 * scope object so that it is cleared again.
 */
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/library/module_operations.h"
#include "engine/library/module_refresh_thread.h"
#include "engine/library/module_writer.h"
#include "engine/library/modules.h"
#include "engine/library/update_flag.h"
#include "tests/engine/library/library_fixture.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::sample_bible;

// The short name has to be set as well, because sample_bible() has already filled it from its own
// title.
ModuleContent bible(std::string id, std::string title = "Sample Bible") {
    auto content = sample_bible(std::move(id));
    content.metadata.title = std::move(title);
    content.metadata.short_name = content.metadata.title;
    return content;
}

// Keeps the catalogue's order, so comparing the result also checks how the modules are sorted.
std::vector<std::string> keys_of(ModuleCatalog const& catalog) {
    std::vector<std::string> keys;
    for (auto const& module : catalog.modules)
        keys.push_back(module.key);
    return keys;
}

// Overwrites the file's first bytes in place and puts its size and last-write time back, so
// that only a reopening could notice.
void damage_keeping_fingerprint(fs::path const& file) {
    auto const modified = fs::last_write_time(file);
    {
        // Opening for both reading and writing keeps the old content, so the size stays the same.
        // The block closes the stream before the time is put back; a later flush would set a new
        // time again.
        std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
        // SQLite's file header is 100 bytes long, so this wipes all of it and a reopening cannot
        // succeed.
        stream.write(std::string(100, 'x').data(), 100);
    }
    fs::last_write_time(file, modified);
}

void touch(fs::path const& file) {
    // Adds a second to the old time instead of taking the current one, which might equal it when
    // the file was written a moment ago.
    fs::last_write_time(file, fs::last_write_time(file) + 1s);
}

class ModuleRefresh : public testing::LibraryTest {
  protected:
    void SetUp() override {
        // The base class has to run first, since it sets the root that both paths are built from.
        // The folders are not created here, so a test that writes nothing runs with missing ones.
        LibraryTest::SetUp();
        m_data = m_root / "data";
        m_builtin = m_root / "built-in-books";
    }
    // Builds a fresh state over the data folder and the built-in folder. Nothing is listed until
    // it is refreshed.
    Modules modules(std::vector<std::string> hidden = {}) {
        return Modules({m_data}, m_builtin, std::move(hidden));
    }
    // Writes a module under the given root and returns its path. Writing the same id and kind
    // again replaces the earlier file, which the tests use to repair damaged ones.
    static fs::path write(fs::path const& root, ModuleContent const& content) {
        auto written = write_module(root, content);
        EXPECT_TRUE(written) << written.error().render();
        return written.value_or(fs::path());
    }

    fs::path m_data;
    fs::path m_builtin;
};

TEST_F(ModuleRefresh, ListsModulesWithTheirBooksAndTheExactCatalogueReply) {
    auto content = bible("web", "World & <English>");
    // The import time is fixed because the whole reply is compared as text.
    content.metadata.imported_at = 1700000000;
    content.add_book("PSA", "Psalms");  // a book without verses has 0 chapters
    // Exodus now has verses in chapters 1 and 3, and the reply says 3: the number is the highest
    // chapter, not how many chapters have text.
    content.verses.push_back(testing::verse("EXO", 3, 1, "Moses"));
    auto file = write(m_data, content);

    Guarded<Modules> state(modules());
    ASSERT_TRUE(rescan_modules(state));
    auto catalog = module_catalog(state);
    ASSERT_TRUE(catalog) << catalog.error().render();
    // The reply is compared byte for byte, field order included. The characters & and < must come
    // through unescaped, and the path is pasted in as it is, which works while it has no quote or
    // backslash.
    auto const reply = json::to_compact(catalog->to_json());
    std::string const key = file.string();
    EXPECT_EQ(key, (m_data / "bibles" / "web.bible").string());
    EXPECT_EQ(reply,
              R"({"built_in":[],"modules":[{"key":")" + key +
                  R"(","metadata":{"id":"web","kind":"bible","title":"World & <English>",)"
                  R"("short_name":"World & <English>","language":"und","direction":"ltr",)"
                  R"("versification":"org","licence":"Not specified by source; personal use only",)"
                  R"("source":"","content_version":"1","imported_at":1700000000,)"
                  R"("importer_version":"1.0.4","machine_read":false},"books":[)"
                  R"({"code":"GEN","name":"Genesis","chapters":1},)"
                  R"({"code":"EXO","name":"Exodus","chapters":3},)"
                  R"({"code":"PSA","name":"Psalms","chapters":0}]}],"refused":[]})");
}

// One state object goes through the whole life of two files, so each step depends on what the
// refresh before it remembered.
TEST_F(ModuleRefresh, FollowsNewChangedAndRemovedFiles) {
    auto first = write(m_data, bible("first"));
    auto state = modules();
    EXPECT_EQ(keys_of(state.refresh()), std::vector<std::string>{first.string()});

    // An unchanged fingerprint is trusted: the damaged file is not opened again.
    damage_keeping_fingerprint(first);
    auto second = write(m_data, bible("second"));
    auto catalog = state.refresh();
    EXPECT_EQ(keys_of(catalog), (std::vector<std::string>{first.string(), second.string()}));
    EXPECT_TRUE(catalog.refused.empty());

    // A new last-write time alone makes the next refresh open it, and find the damage.
    touch(first);
    catalog = state.refresh();
    // The damaged module leaves the list in the same refresh that reports it as refused.
    EXPECT_EQ(keys_of(catalog), std::vector<std::string>{second.string()});
    EXPECT_EQ(catalog.refused,
              (std::vector<RefusedModule>{{first.string(), "file is not a database"}}));
    // Refused files are tried again at every refresh.
    EXPECT_EQ(state.refresh().refused, catalog.refused);

    // A good file written over it comes back; a removed file goes.
    write(m_data, bible("first"));
    fs::remove(second);
    catalog = state.refresh();
    EXPECT_EQ(keys_of(catalog), std::vector<std::string>{first.string()});
    EXPECT_TRUE(catalog.refused.empty());
}

TEST_F(ModuleRefresh, RefusesTruncatedAndCorruptedFilesUntilReplaced) {
    auto file = write(m_data, bible("web"));
    // The size of the intact file, which lets the last case overwrite everything after the first
    // page without making the file longer or shorter.
    auto const good = fs::file_size(file);
    auto state = modules();
    // The module is opened before any damage, so each case also shows that a listed module is
    // dropped once its file goes bad.
    ASSERT_EQ(state.refresh().modules.size(), 1u);

    struct Case {
        char const* what;
        std::function<void()> damage;
        std::string message;
    };
    // A file of zero bytes is a valid empty database to SQLite, so what fails there is the lookup
    // of the table. In the other two cases the first page is intact and the file is recognised as
    // a database, but the pages behind it are gone or filled with 0x55, and reading them fails.
    Case const cases[] = {
        {"truncated to its header page", [&] { fs::resize_file(file, 4096); },
         "database disk image is malformed"},
        {"empty", [&] { fs::resize_file(file, 0); }, "no such table: module"},
        {"page bytes overwritten",
         [&] {
             std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
             stream.seekp(4096);
             stream.write(std::string(good - 4096, '\x55').data(), good - 4096);
         },
         "database disk image is malformed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        // The overwritten file keeps its size, so a changed time is what guarantees that the
        // refresh looks at it again.
        touch(file);
        auto catalog = state.refresh();
        EXPECT_TRUE(catalog.modules.empty());
        EXPECT_EQ(catalog.refused, (std::vector<RefusedModule>{{file.string(), c.message}}));

        // Putting a good file back proves that a refusal is not permanent, and gives the next case
        // an intact file to damage.
        write(m_data, bible("web"));
        catalog = state.refresh();
        EXPECT_EQ(keys_of(catalog), std::vector<std::string>{file.string()});
        EXPECT_TRUE(catalog.refused.empty());
    }
}

// A file is looked at only if its folder is one of those scanned and its name has a known
// extension, in lower case, and no leading dot. Names that fail this are passed over silently
// rather than refused, so the garbage files here must leave no trace in the catalogue.
TEST_F(ModuleRefresh, LooksOnlyAtModuleFileNames) {
    auto good = write(m_data, bible("web"));
    // Copies the good module to another place under the data folder. The copies have the same id
    // and kind as the first, which does not stop them from being listed.
    auto place = [&](fs::path const& relative) {
        fs::create_directories((m_data / relative).parent_path());
        fs::copy_file(good, m_data / relative);
    };
    // Garbage where only a candidate would be opened and refused.
    for (auto name : {"bibles/.old.bible", "bibles/.bible", "bibles/x.Bible", "bibles/x",
                      "bibles/x.bible.bak", "notes/notes.bible"}) {
        fs::create_directories((m_data / name).parent_path());
        std::ofstream(m_data / name) << "not a module";
    }
    place("bibles/x.tar.bible");     // a candidate: the extension is what follows the last dot
    place("reading-plans/x.bible");  // scanned, and refused for its folder
    // A link to nothing is a candidate that cannot be examined.
    fs::create_symlink(m_data / "gone", m_data / "bibles" / "gone.bible");
    auto catalog = modules().refresh();

    std::string const tar = (m_data / "bibles" / "x.tar.bible").string();
    std::string const plan = (m_data / "reading-plans" / "x.bible").string();
    std::vector<std::string> expected{good.string(), tar};
    // The catalogue is sorted by path, and sorting the expected keys saves spelling out that
    // order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys_of(catalog), expected);
    std::string const gone = (m_data / "bibles" / "gone.bible").string();
    // Two refusals in total, and each expected one found once below, means that there are no
    // others, whatever their order.
    EXPECT_EQ(catalog.refused.size(), 2u);
    for (auto const& refused :
         {RefusedModule{plan, "Module folder disagrees with stored kind bible"},
          RefusedModule{gone, "No such file or directory (os error 2)"}})
        EXPECT_EQ(std::ranges::count(catalog.refused, refused), 1) << refused.path;
}

TEST_F(ModuleRefresh, ReportsFoldersThatCannotBeListedButNotMissingOnes) {
    fs::create_directories(m_data);
    // A plain file called "bibles" makes the listing fail, which is reported under the folder's
    // path. The other root does not exist at all and is passed over without a word.
    std::ofstream(m_data / "bibles") << "a file where a folder belongs";
    auto state = Modules({m_root / "missing", m_data}, std::nullopt, {});
    auto catalog = state.refresh();
    EXPECT_TRUE(catalog.modules.empty());
    EXPECT_EQ(catalog.refused, (std::vector<RefusedModule>{{(m_data / "bibles").string(),
                                                            "Not a directory (os error 20)"}}));
}

TEST_F(ModuleRefresh, NoFoldersClosesEverything) {
    write(m_data, bible("web"));
    // This module must not show up in the first state, which is built without a built-in folder.
    write(m_builtin, bible("kjv"));
    auto state = Modules({m_data}, std::nullopt, {});
    ASSERT_EQ(state.refresh().modules.size(), 1u);
    // Setting the folders takes effect at once, without a call to refresh(). Modules from the
    // dropped folders are closed and not parked for later use.
    state.set_folders({});
    EXPECT_EQ(state.snapshot(), ModuleCatalog{});
    EXPECT_TRUE(state.parked().empty());

    // The built-in folder stays the last root whatever the folders are set to.
    auto with_builtin = modules();
    // This state was never refreshed, yet its snapshot lists the built-in module, so set_folders()
    // does the scan itself.
    with_builtin.set_folders({});
    EXPECT_EQ(keys_of(with_builtin.snapshot()),
              std::vector<std::string>{(m_builtin / "bibles" / "kjv.bible").string()});
}

// A built-in module gives way to the user's own module of the same id and kind. Shadowed and
// hidden modules are parked, meaning they stay open without being listed, so they can return
// without their files being read again.
TEST_F(ModuleRefresh, BuiltInsAreShadowedHiddenAndShownWithoutReopening) {
    auto own = write(m_data, bible("kjv", "My KJV"));
    auto shadowed = write(m_builtin, bible("kjv", "Built-in KJV"));
    auto builtin_web = write(m_builtin, bible("web", "Built-in WEB"));
    auto builtin_commentary = sample_bible("kjv");  // the same id but another kind is not shadowed
    builtin_commentary.metadata.kind = "commentary";
    builtin_commentary.verses.clear();
    builtin_commentary.books.clear();
    auto commentary = write(m_builtin, builtin_commentary);

    auto state = modules();
    auto catalog = state.refresh();
    std::vector<std::string> listed{own.string(), builtin_web.string(), commentary.string()};
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(keys_of(catalog), listed);
    // The Bible "kjv" that is shadowed, the Bible "web" and the commentary "kjv" make three: the
    // built-in list includes a shadowed book, and being shadowed does not mark it as hidden.
    ASSERT_EQ(catalog.built_in.size(), 3u);
    for (auto const& book : catalog.built_in)
        EXPECT_FALSE(book.hidden) << book.id;
    EXPECT_TRUE(state.parked().contains(shadowed.string()));

    // Hiding parks the open module; showing lists it again without reopening the file.
    state.set_hidden_builtins({"web"});
    catalog = state.snapshot();
    EXPECT_EQ(std::ranges::count(keys_of(catalog), builtin_web.string()), 0);
    auto web = std::ranges::find(catalog.built_in, std::string("web"), &BuiltInBook::id);
    ASSERT_NE(web, catalog.built_in.end());
    EXPECT_TRUE(web->hidden);
    // The JSON array has the same order as the vector, so the position found in one is used for
    // the other.
    EXPECT_EQ(json::to_compact(catalog.to_json()["built_in"][web - catalog.built_in.begin()]),
              R"({"id":"web","title":"Built-in WEB","hidden":true,"source":"",)"
              R"("licence":"Not specified by source; personal use only"})");
    EXPECT_TRUE(state.parked().contains(builtin_web.string()));

    // Works as a trap: a reopening would now fail and put the file among the refused, so a clean
    // listing below proves that the parked module was used.
    damage_keeping_fingerprint(builtin_web);
    state.set_hidden_builtins({});
    catalog = state.snapshot();
    EXPECT_EQ(keys_of(catalog), listed);
    EXPECT_TRUE(catalog.refused.empty());
    EXPECT_FALSE(state.parked().contains(builtin_web.string()));
}

// Works on the plain list of hidden ids. Hiding removes each earlier mention and then adds the id
// at the end, so {kjv, nave} becomes {nave, kjv}; showing just removes, which also clears up an id
// that was listed twice.
TEST(BuiltInVisibility, SwitchingKeepsEachIdOnceWithTheLatestHiddenLast) {
    struct Case {
        std::vector<std::string> before;
        char const* id;
        bool visible;
        std::vector<std::string> after;
    };
    Case const cases[] = {
        {{}, "kjv", false, {"kjv"}},
        {{"kjv", "nave"}, "kjv", false, {"nave", "kjv"}},  // hiding twice: once, at the end
        {{"kjv", "nave", "kjv"}, "kjv", true, {"nave"}},
        {{"nave"}, "kjv", true, {"nave"}},  // showing what is not hidden changes nothing
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(hidden_books_after(c.before, c.id, c.visible), c.after);
    }
}

// Shadowing applies to built-in modules alone: two ordinary folders may each hold a Bible "web",
// and both are listed under their own paths.
TEST_F(ModuleRefresh, ModulesOutsideTheBuiltInFolderAreAllListed) {
    auto extra = m_root / "extra";
    auto one = write(m_data, bible("web", "One"));
    auto two = write(extra, bible("web", "Two"));
    auto catalog = Modules({m_data, extra}, m_builtin, {}).refresh();
    EXPECT_EQ(keys_of(catalog), (std::vector<std::string>{one.string(), two.string()}));
}

TEST_F(ModuleRefresh, RescanDoesNothingWhileAnUpdateInstalls) {
    Guarded<Modules> state(modules());
    // This scan finds nothing, so the module written next is new and would be noticed by any later
    // scan.
    ASSERT_TRUE(rescan_modules(state));
    write(m_data, bible("web"));
    {
        // The flag is set for as long as this object lives. A rescan in that time still reports
        // success but leaves the catalogue as it was, here empty.
        UpdateInstallingScope installing;
        EXPECT_TRUE(update_installing());
        EXPECT_TRUE(rescan_modules(state));
        EXPECT_EQ(module_catalog(state).value(), ModuleCatalog{});
    }
    EXPECT_FALSE(update_installing());
    EXPECT_TRUE(rescan_modules(state));
    // The skipped module is picked up by the first rescan after the flag is cleared, so nothing is
    // lost by the pause.
    EXPECT_EQ(state.with_lock([](Modules& m) { return m.snapshot().modules.size(); }).value(), 1u);
}

TEST_F(ModuleRefresh, ThreadHoldsTheLockForItsFirstRefreshAndKeepsRefreshing) {
    auto first = write(m_data, bible("first"));
    // The thread and the test work on the same state, hence the shared pointer and the lock around
    // each access.
    auto state = std::make_shared<Guarded<Modules>>(modules());
    auto thread = ModuleRefreshThread::start(state, 20ms);
    ASSERT_TRUE(thread) << thread.error().render();
    // The first refresh has begun under the lock, so this waits for it to finish.
    auto listed = [&] {
        return state->with_lock([](Modules& m) { return keys_of(m.snapshot()); }).value();
    };
    EXPECT_EQ(listed(), std::vector<std::string>{first.string()});

    auto second = write(m_data, bible("second"));
    // Polling with a deadline keeps the test quick when the thread is prompt, and lets it fail at
    // the check below instead of hanging when the second file is never noticed.
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    while (listed().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(listed(), (std::vector<std::string>{first.string(), second.string()}));

    {
        UpdateInstallingScope installing;
        // A refresh that read the flag just before it was set may still run; let it end.
        std::this_thread::sleep_for(50ms);
        (void)listed();
        // The removed file is the probe: a refresh that ran in spite of the flag would drop it and
        // leave one module instead of two.
        fs::remove(second);
        std::this_thread::sleep_for(200ms);  // ten wake-ups
        EXPECT_EQ(listed().size(), 2u);
    }
}

TEST_F(ModuleRefresh, ThreadStartFailsOnAPoisonedLock) {
    auto state = std::make_shared<Guarded<Modules>>(modules());
    // An exception thrown under the lock passes through to the caller and leaves the lock
    // poisoned, because the state may be half changed.
    EXPECT_THROW((void)state->with_lock([](Modules&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    // Starting takes the lock for the first refresh, so the poisoning comes back as an error from
    // start() and not later inside the thread.
    auto thread = ModuleRefreshThread::start(state, 20ms);
    EXPECT_FALSE(thread);
}

}  // namespace
}  // namespace tamsel
