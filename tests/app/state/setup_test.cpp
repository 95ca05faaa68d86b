#include <fstream>

#include "app/shell/app_config.h"
#include "engine/library/modules.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

using SetupApp = AppTest;

TEST_F(SetupApp, FirstStartCreatesTheModuleFoldersAndSavesTheSettingsOutsideTheDataFolder) {
    ASSERT_TRUE(start());
    for (auto name : module_store_folders)
        EXPECT_TRUE(fs::is_directory(data_folder() / "modules" / name)) << name;
    EXPECT_TRUE(fs::is_directory(data_folder() / "assistant"));
    // TAMSEL_DATA_DIR moves the data, never the settings file.
    EXPECT_TRUE(fs::is_regular_file(settings_file()));
    EXPECT_FALSE(fs::exists(data_folder() / "settings.json"));
    auto saved = json::parse(read_text(settings_file()));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["width"], 1280);
    EXPECT_EQ((*saved)["height"], 850);

    ASSERT_TRUE(m_app->search_jobs && m_app->modules && m_app->store);
    EXPECT_TRUE(m_app->store->saving());
    EXPECT_TRUE(m_shell.window_state("main")->visible);
}

// A writer killed before it finished left its temporary file and journal; start-up deletes
// them. (That a live writer's file stays is the module writer's test.)
TEST_F(SetupApp, StartRemovesTheTemporariesOfKilledWriters) {
    auto bibles = data_folder() / "modules" / "bibles";
    fs::create_directories(bibles);
    std::ofstream(bibles / ".import-dead01") << "x";
    std::ofstream(bibles / ".import-dead01-journal") << "x";
    ASSERT_TRUE(start());
    EXPECT_TRUE(fs::is_empty(bibles));
}

TEST_F(SetupApp, ADataFolderThatCannotBeCreatedStopsBeforeTheLaterStates) {
    fs::create_directories(m_root);
    std::ofstream(m_root / "plain-file") << "x";
    ::setenv("TAMSEL_DATA_DIR", (m_root / "plain-file" / "data").c_str(), 1);

    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().render(), "Not a directory (os error 20)");
    EXPECT_FALSE(m_app->search_jobs || m_app->modules || m_app->store);
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_FALSE(m_shell.window_state("main")->visible);
}

TEST_F(SetupApp, WithoutAMainWindowTheSettingsAreNeverWritten) {
    SetupOptions options;
    options.resource_folder = m_root / "resources";
    auto started = setup_app(*m_app, options);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().render(), "Main window missing");
    EXPECT_FALSE(m_app->store);
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(SetupApp, ScansTheExtraFoldersOfTheSettingsAfterTheDataFolder) {
    // The settings' extra folder is scanned too, after the data folder's own.
    auto extra = m_root / "extra";
    fs::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << R"({"extra_folders":[")" << extra.string() << R"("]})";
    ASSERT_TRUE(start());
    auto folders = MUST(
        m_app->modules->catalogue->with_lock([](Modules& modules) { return modules.folders(); }));
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], data_folder() / "modules");
    EXPECT_EQ(folders[1], extra);
    EXPECT_EQ(folders[2], m_root / "resources" / "built-in-books");
}

}  // namespace
}  // namespace tamsel::testing

namespace tamsel {
namespace {

// The catalogue is refreshed twice a second by default; a zero interval would keep a core
// busy for the life of the program.
TEST(SetupOptions, RefreshTheCatalogueEveryHalfSecondByDefault) {
    EXPECT_EQ(SetupOptions{}.module_refresh_interval, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace tamsel
