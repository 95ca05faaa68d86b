/*
 * Checks the choice, testing and reporting of the folders named in the preferences. The fixture
 * points the data and downloads variables into a scratch folder, so the results do not depend on
 * the machine's own folders. Tests that need stored settings start a SettingsStore there, and the
 * folder chooser gets a callback in place of a real dialog. Failures are compared by their
 * rendered text.
 */
#include "engine/preferences/preference_folders.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/preferences/settings_store.h"
#include "scratch.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;
using testing::ScratchFolder;
using testing::write_text;
using Names = std::vector<std::string>;

// The order of the members matters. The scratch folder is built first because the paths and
// variables after it are derived from it, and it is destroyed last, once both variables have their
// old values back.
class PreferenceFolders : public ::testing::Test {
  protected:
    // The settings path lies under the folder that XDG_DATA_HOME names, and preferences_info must
    // report that same path. A failed start makes value() fail at once.
    std::unique_ptr<SettingsStore> start(Settings settings = {}) {
        return SettingsStore::start(m_scratch / "roaming" / "OrvelleTamsel" / "settings.json",
                                    {.settings = std::move(settings), .writable = true})
            .value();
    }

    // Throws while the settings lock is held, which leaves the lock poisoned. The exception is
    // swallowed here so that the test can go on and look at later uses of the store.
    static void poison(SettingsStore& store) {
        try {
            (void)store.state().with_lock(
                [](StoredSettings&) -> int { throw std::runtime_error("failed inside"); });
        } catch (std::runtime_error const&) {
        }
    }

    ScratchFolder m_scratch;
    fs::path m_downloads = m_scratch / "downloads";
    ScopedVariable m_roaming{"XDG_DATA_HOME", (m_scratch / "roaming").string()};
    ScopedVariable m_system_downloads{"XDG_DOWNLOAD_DIR", m_downloads.string()};
};

TEST_F(PreferenceFolders, EffectiveDownloadsFolderUsesOnlyAbsoluteChoices) {
    struct Case {
        std::optional<fs::path> chosen;
        fs::path expected;
    };
    // An absolute choice is used even if the folder does not exist. A relative, empty or absent
    // one gives way to the system's downloads folder.
    Case const cases[] = {
        {fs::path("/no/such/folder"), "/no/such/folder"},
        {fs::path("Downloads"), m_downloads},
        {fs::path(""), m_downloads},
        {std::nullopt, m_downloads},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("(none)"));
        Settings settings;
        settings.downloads_folder = c.chosen;
        EXPECT_EQ(effective_downloads_folder(settings), c.expected);
    }
}

TEST_F(PreferenceFolders, WithoutASystemDownloadsFolderUsesDownloadsAtHome) {
    // Hides the fixture's value until the end of the test. HOME and XDG_CONFIG_HOME also point
    // into the scratch folder, so no user configuration can supply a downloads folder and the
    // fallback "Downloads" is reached.
    ScopedVariable no_downloads("XDG_DOWNLOAD_DIR", std::nullopt);
    ScopedVariable home("HOME", m_scratch.path().string());
    ScopedVariable config("XDG_CONFIG_HOME", (m_scratch / "config").string());
    EXPECT_EQ(effective_downloads_folder(Settings{}), m_scratch / "Downloads");
}

TEST_F(PreferenceFolders, WritableCheckCreatesTheFolderAndLeavesNoFile) {
    auto existing = m_scratch / "existing";
    fs::create_directories(existing);
    EXPECT_TRUE(check_folder_writable(existing));
    EXPECT_EQ(m_scratch.names("existing"), Names{});

    // None of the three levels exists yet. The check creates them and they remain, but whatever it
    // writes as a trial must be gone.
    auto fresh = m_scratch / "a" / "b" / "c";
    EXPECT_TRUE(check_folder_writable(fresh));
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(m_scratch.names("a/b/c"), Names{});
}

TEST_F(PreferenceFolders, WritableCheckNamesWhatFailed) {
    write_text(m_scratch / "plain", "file");
    // A plain file in the path stops the creation, whether it is the parent or the folder itself.
    // /proc below already exists, so there it is the write that fails, with the other message.
    EXPECT_EQ(check_folder_writable(m_scratch / "plain" / "below").error().render(),
              "This folder cannot be created. Choose another folder.");
    EXPECT_EQ(check_folder_writable(m_scratch / "plain").error().render(),
              "This folder cannot be created. Choose another folder.");
    // Nobody, not even root, can create files in /proc.
    EXPECT_EQ(check_folder_writable("/proc").error().render(),
              "This folder cannot be written. Choose another folder.");
}

TEST_F(PreferenceFolders, InfoReportsTheThreePlaces) {
    auto store = start();
    auto reply = preferences_info(*store, "/data/folder").value();
    EXPECT_EQ(json::to_compact(reply),
              json::to_compact(json::Value{
                  {"data", "/data/folder"},
                  {"downloads", m_downloads.string()},
                  {"settings", (m_scratch / "roaming/OrvelleTamsel/settings.json").string()}}));
    // For display, a bad byte in the data folder's path is replaced by U+FFFD; the chooser, whose
    // path is to be used, refuses such a path instead.
    EXPECT_EQ(json::to_compact(preferences_info(*store, "/data/\xFF").value()["data"]),
              "\"/data/\xEF\xBF\xBD\"");
}

TEST_F(PreferenceFolders, ChooserStartsAtTheNearestExistingFolderAndCancelChangesNothing) {
    fs::create_directories(m_scratch / "first");
    Settings settings;
    // Only "first" exists, so the dialog has to climb two levels from the stored folder to find
    // its start.
    settings.downloads_folder = m_scratch / "first" / "second" / "third";
    auto store = start(settings);
    std::optional<FolderDialog> shown;
    auto reply = choose_preferences_folder(*store, [&](FolderDialog const& dialog) {
        shown = dialog;
        return Result<std::optional<fs::path>>(std::nullopt);
    });
    // Asserted before use, since the optional stays empty if the callback was not called.
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Choose folder");
    EXPECT_EQ(shown->start_folder, m_scratch / "first");
    EXPECT_TRUE(reply.value().is_null());
    EXPECT_EQ(store->state().with_lock([](StoredSettings& s) { return s.settings; }).value(),
              settings);
}

TEST_F(PreferenceFolders, ChooserRepliesThePickedFolderOrTheFailure) {
    auto store = start();
    // Runs the chooser with a fixed answer. The answer can be a picked path, no path for a
    // cancelled dialog, or a failure, which is passed on with its own text.
    auto pick = [&](Result<std::optional<fs::path>> answer) {
        return choose_preferences_folder(*store, [&](FolderDialog const&) { return answer; });
    };
    EXPECT_EQ(pick(std::optional<fs::path>("/picked/é")).value(), "/picked/é");
    EXPECT_EQ(pick(std::optional<fs::path>("/picked/\xFF")).error().render(),
              "path contains invalid UTF-8 characters");
    EXPECT_EQ(pick(failure("task cancelled")).error().render(), "task cancelled");
}

TEST_F(PreferenceFolders, NearestExistingFolderStopsAtTheTop) {
    EXPECT_EQ(nearest_existing_folder("/no-such-folder-here/x/y"), "/");
    // A relative path has no root to end at, so the climb runs out at the empty path.
    EXPECT_EQ(nearest_existing_folder("relative-nowhere/x"), "");
    EXPECT_EQ(nearest_existing_folder(m_scratch.path()), m_scratch.path());
}

TEST_F(PreferenceFolders, PoisonedSettingsLockIsReported) {
    auto store = start();
    poison(*store);
    EXPECT_EQ(preferences_info(*store, "/data").error().render(),
              "poisoned lock: another task failed inside");
    // Stays false only if the chooser reads the settings before it opens the dialog, so a poisoned
    // lock is reported without asking the user for a folder.
    bool shown = false;
    auto reply = choose_preferences_folder(*store, [&](FolderDialog const&) {
        shown = true;
        return Result<std::optional<fs::path>>(std::nullopt);
    });
    EXPECT_EQ(reply.error().render(), "poisoned lock: another task failed inside");
    EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace tamsel
