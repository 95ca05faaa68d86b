#include "engine/preferences/settings_store.h"
#include "tests/app/windows/windows_fixture.h"

namespace tamsel::testing {
namespace {

using WindowEvents = WindowsTest;
using shell::WindowEventKind;

TEST_F(WindowEvents, PaneGeometryIsKeptInLogicalPixelsWithItsMonitor) {
    m_shell.set_monitors({
        {.name = "Left", .position = {0, 0}, .size = {1920, 1080}, .scale = 1},
        {.name = std::nullopt, .position = {1920, 0}, .size = {3840, 2160}, .scale = 2},
    });
    open_pane_window("bible");
    auto* pane = m_shell.window_state("pane-bible");
    pane->position = {100, 80};
    pane->inner = {800, 600};
    m_shell.send_window_event("pane-bible", WindowEventKind::Moved);
    EXPECT_EQ(
        held_settings().windows["bible"],
        json::Value(
            {{"x", 100}, {"y", 80}, {"width", 800.0}, {"height", 600.0}, {"monitor", "Left"}}));

    pane->position = {2000, 100};
    pane->scale = 2;
    m_shell.send_window_event("pane-bible", WindowEventKind::Resized);
    auto entry = held_settings().windows["bible"];
    EXPECT_EQ(entry["x"], 2000);
    EXPECT_EQ(entry["width"], 800.0);
    EXPECT_EQ(entry["monitor"], nullptr);  // a monitor without a name

    // Minimized: the size to restore stays; restoring records where it came back.
    pane->minimized = true;
    pane->inner = {10, 10};
    m_shell.send_window_event("pane-bible", WindowEventKind::Resized);
    EXPECT_EQ(held_settings().windows["bible"], entry);
    pane->minimized = false;
    pane->inner = {640, 480};
    m_shell.send_window_event("pane-bible", WindowEventKind::Resized);
    EXPECT_EQ(held_settings().windows["bible"]["width"], 640.0);
}

TEST_F(WindowEvents, PaneFocusWritesTheSettingsAtOnce) {
    open_pane_window("notes");
    m_shell.window_state("pane-notes")->inner = {500, 400};
    m_shell.send_window_event("pane-notes", WindowEventKind::Resized);
    m_shell.send_window_event("pane-notes", WindowEventKind::Focused);
    EXPECT_EQ(saved_file()["windows"]["notes"]["width"], 500.0);
}

TEST_F(WindowEvents, MainWindowSizeIsLogicalAndKeptWhileMaximized) {
    auto* main = m_shell.window_state("main");
    main->scale = 2;
    main->inner = {1000, 700};
    m_shell.send_window_event("main", WindowEventKind::Resized);
    auto held = held_settings();
    EXPECT_EQ(held.width, 1000.0);
    EXPECT_EQ(held.height, 700.0);
    EXPECT_FALSE(held.maximized);

    main->maximized = true;
    main->inner = {1600, 1000};
    m_shell.send_window_event("main", WindowEventKind::Resized);
    held = held_settings();
    EXPECT_TRUE(held.maximized);
    EXPECT_EQ(held.width, 1000.0);

    // Moves and zero sizes of the main window are not recorded.
    main->maximized = false;
    main->inner = {0, 700};
    m_shell.send_window_event("main", WindowEventKind::Resized);
    m_shell.send_window_event("main", WindowEventKind::Moved);
    EXPECT_TRUE(held_settings().maximized);
}

TEST_F(WindowEvents, WithSavingDisabledNothingIsEverWritten) {
    // As when the settings file could be neither read nor set aside at start-up.
    m_app->store = std::make_unique<Store>(MUST(
        SettingsStore::start(settings_file(), LoadedSettings{.settings = {}, .writable = false})));
    auto const before = read_text(settings_file());

    EXPECT_EQ(call("open_pane", {{"pane", "notes"}}).text, "null");
    EXPECT_EQ(held_settings().windows["notes"]["open"], true);
    m_shell.send_window_event("pane-notes", WindowEventKind::Focused);
    ASSERT_TRUE(m_shell.close("pane-notes"));
    EXPECT_EQ(call("notes_closed", json::Value::object(), "pane-notes").text, "null");
    EXPECT_EQ(held_settings().windows["notes"]["open"], false);
    ASSERT_TRUE(m_shell.close("main"));
    EXPECT_EQ(call("notes_closed").text, "null");
    EXPECT_EQ(m_shell.exit_code(), 0);
    EXPECT_EQ(read_text(settings_file()), before);
}

}  // namespace
}  // namespace tamsel::testing
