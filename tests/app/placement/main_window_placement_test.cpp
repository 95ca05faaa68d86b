/*
 * Runs place_main_window against a fake shell and a temporary settings file, then reads back the
 * state of the fake window. The fixture makes the window before each test, and a test sets up the
 * file, monitor and settings it needs before placing it. The size comes from the file, the
 * settings passed in and the monitor, and the result is written back into those settings. Without
 * a monitor the settings' own size stands, and an unknown window label comes back as an error.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/placement/main_window_placement.h"
#include "app/shell/app_config.h"
#include "app/shell/fake_shell.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;

class MainWindowPlacement : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep the paths apart when tests run at the same time in
        // separate processes.
        m_file = fs::temp_directory_path() /
                 ("tamsel-placement-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
        fs::remove(m_file);
        ASSERT_TRUE(m_shell.create_window(shell::main_window_options()));
    }
    void TearDown() override { fs::remove(m_file); }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // placement reads it.
    void write_file(std::string_view text) { std::ofstream(m_file) << text; }
    // Dereferences the window's state, so it needs the window that SetUp creates.
    shell::FakeShell::Window& main() { return *m_shell.window_state("main"); }

    fs::path m_file;
    shell::FakeShell m_shell;
};

TEST_F(MainWindowPlacement, HoldsTheSavedSizeToTheMonitorAndCentresIt) {
    struct Case {
        char const* name;
        char const* file;  // nullptr: no settings file
        double width, height;
        shell::Monitor monitor;
        shell::LogicalSize size, min;
        shell::PhysicalPosition position;
    };
    // Sizes are logical, positions physical. At scale 1.5 a 1920x1080 monitor is 1280x720 logical,
    // and 90% of that is 1152x648, less than the saved 1280x850. This covers 1728x972 pixels, so
    // half of what remains, 96 and 54, is added to the monitor's origin. On the 600x400 monitor
    // the saved 500x300 is within 90%, and the usual 640x480 minimum comes down to it.
    Case const cases[] = {
        {"no file: 90% of the monitor",
         nullptr,
         1280,
         850,
         {.name = std::nullopt, .position = {0, 0}, .size = {1600, 1000}, .scale = 1},
         {1440, 900},
         {640, 480},
         {80, 50}},
        {"saved size on a scaled monitor",
         R"({"width":1280,"height":850})",
         1280,
         850,
         {.name = std::nullopt, .position = {1920, 0}, .size = {1920, 1080}, .scale = 1.5},
         {1152, 648},
         {640, 480},
         {1920 + 96, 54}},
        {"saved size that fits",
         R"({"width":800,"height":600})",
         800,
         600,
         {.name = std::nullopt, .position = {0, 0}, .size = {1920, 1080}, .scale = 1},
         {800, 600},
         {640, 480},
         {560, 240}},
        {"a text width is no saved size",
         R"({"width":"800","height":600})",
         1280,
         850,
         {.name = std::nullopt, .position = {0, 0}, .size = {1000, 600}, .scale = 1},
         {900, 540},
         {640, 480},
         {50, 30}},
        {"a monitor smaller than the minimum",
         R"({"width":500,"height":300})",
         500,
         300,
         {.name = std::nullopt, .position = {0, 0}, .size = {600, 400}, .scale = 1},
         {500, 300},
         {500, 300},
         {50, 50}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a case that has no file would read the one left by the case before it.
        fs::remove(m_file);
        if (c.file)
            write_file(c.file);
        m_shell.set_monitors({c.monitor});
        Settings settings;
        settings.width = c.width;
        settings.height = c.height;
        ASSERT_TRUE(placement::place_main_window(m_shell, "main", m_file, settings));
        EXPECT_DOUBLE_EQ(main().inner.width, c.size.width);
        EXPECT_DOUBLE_EQ(main().inner.height, c.size.height);
        EXPECT_DOUBLE_EQ(settings.width, c.size.width);
        EXPECT_DOUBLE_EQ(settings.height, c.size.height);
        ASSERT_TRUE(main().min_inner);
        EXPECT_DOUBLE_EQ(main().min_inner->width, c.min.width);
        EXPECT_DOUBLE_EQ(main().min_inner->height, c.min.height);
        EXPECT_EQ(main().position.x, c.position.x);
        EXPECT_EQ(main().position.y, c.position.y);
        EXPECT_FALSE(main().maximized);
    }
}

TEST_F(MainWindowPlacement, WithoutAMonitorTakesTheSettingsSizeAndIsMaximizedLast) {
    write_file(R"({"width":3000,"height":2000})");
    Settings settings;
    settings.width = 3000;
    settings.height = 2000;
    settings.maximized = true;
    // A copy, so the comparison below is with the minimum from before placement.
    auto const min_before = main().min_inner;
    ASSERT_TRUE(placement::place_main_window(m_shell, "main", m_file, settings));
    EXPECT_EQ(main().inner.width, 3000);
    EXPECT_EQ(main().inner.height, 2000);
    EXPECT_TRUE(main().centred);
    EXPECT_TRUE(main().maximized);
    // No limit and no new minimum apply without a monitor.
    EXPECT_EQ(main().min_inner->width, min_before->width);
    EXPECT_EQ(settings.width, 3000);
}

TEST_F(MainWindowPlacement, AFailingWindowOperationFailsStartUp) {
    Settings settings;
    auto placed = placement::place_main_window(m_shell, "no-such-window", m_file, settings);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().render(), shell::no_window_text("no-such-window"));
}

}  // namespace
}  // namespace tamsel::testing
