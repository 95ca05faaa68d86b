#include <stdexcept>

#include "tests/app/windows/windows_fixture.h"

namespace tamsel::testing {
namespace {

using CloseHandshake = WindowsTest;
using shell::WindowEventKind;

TEST_F(CloseHandshake, MainWindowExitsOnlyOnceEveryAskedWindowConfirmed) {
    open_pane_window("bible");
    open_pane_window("notes");
    ASSERT_TRUE(m_shell.close("main"));
    EXPECT_EQ(asked_to_close(), (std::vector<std::string>{"main", "pane-bible", "pane-notes"}));
    // A window opened after the request is neither asked nor waited for.
    open_pane_window("search");

    // A second confirmation of the same window is tolerated and counts once.
    for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(call("notes_closed", json::Value::object(), "pane-notes").text, "null");
    EXPECT_EQ(call("notes_closed").text, "null");
    EXPECT_EQ(value_of("notes_close_pending", json::Value::object(), "pane-bible"), true);
    EXPECT_EQ(value_of("notes_close_pending"), false);
    EXPECT_FALSE(m_shell.exit_code());

    EXPECT_EQ(call("notes_closed", json::Value::object(), "pane-bible").text, "null");
    EXPECT_EQ(m_shell.exit_code(), 0);
    // Confirming does not close a window of the main window's handshake, and the panes stay
    // marked as they were, to come back at the next start.
    EXPECT_EQ(m_shell.window_labels().size(), 4u);
    EXPECT_TRUE(held_settings().windows.empty());
}

TEST_F(CloseHandshake, PaneWindowClosesAfterItsConfirmationAndIsReturnedOnce) {
    open_pane_window("bible");
    ASSERT_TRUE(m_shell.close("pane-bible"));
    EXPECT_EQ(asked_to_close(), std::vector<std::string>{"pane-bible"});
    ASSERT_TRUE(m_shell.has_window("pane-bible"));

    // A window that was not asked changes nothing.
    EXPECT_EQ(call("notes_closed").text, "null");
    EXPECT_EQ(value_of("notes_close_pending"), false);
    EXPECT_EQ(value_of("notes_close_pending", json::Value::object(), "pane-bible"), true);

    EXPECT_EQ(call("notes_closed", json::Value::object(), "pane-bible").text, "null");
    EXPECT_FALSE(m_shell.has_window("pane-bible"));
    EXPECT_FALSE(m_shell.exit_code());
    // Written at once, not through the saver.
    EXPECT_EQ(saved_file()["windows"]["bible"]["open"], false);
    EXPECT_EQ(value_of("returned_panes"), json::Value({"bible"}));
    EXPECT_EQ(value_of("returned_panes"), json::Value::array());
}

TEST_F(CloseHandshake, PaneAskingToCloseDuringTheMainHandshakeJoinsItAndStaysOpen) {
    open_pane_window("bible");
    open_pane_window("notes");
    ASSERT_TRUE(m_shell.close("pane-bible"));
    // The main window's request replaces the pane's handshake with one over every window.
    ASSERT_TRUE(m_shell.close("main"));
    EXPECT_EQ(call("notes_closed", json::Value::object(), "pane-bible").text, "null");
    EXPECT_TRUE(m_shell.has_window("pane-bible"));
    EXPECT_EQ(value_of("returned_panes"), json::Value::array());

    ASSERT_TRUE(m_shell.close("pane-notes"));  // listed already
    EXPECT_EQ(call("notes_closed", json::Value::object(), "pane-notes").text, "null");
    EXPECT_TRUE(m_shell.has_window("pane-notes"));
    EXPECT_FALSE(m_shell.exit_code());
    EXPECT_EQ(call("notes_closed").text, "null");
    EXPECT_EQ(m_shell.exit_code(), 0);
}

TEST_F(CloseHandshake, AWindowWhosePageIsGoneCountsAsConfirmed) {
    // Gone while the main window's handshake waits for it.
    open_pane_window("bible");
    ASSERT_TRUE(m_shell.close("main"));
    EXPECT_EQ(call("notes_closed").text, "null");
    m_shell.send_window_event("pane-bible", WindowEventKind::PageGone);
    m_shell.run_posted();
    EXPECT_EQ(m_shell.exit_code(), 0);
}

TEST_F(CloseHandshake, AWindowWhosePageWentEarlierIsNotWaitedFor) {
    open_pane_window("bible");
    open_pane_window("notes");
    m_shell.send_window_event("pane-bible", WindowEventKind::PageGone);
    m_shell.send_window_event("pane-notes", WindowEventKind::PageGone);

    // Its own close request closes it: nothing is left in it to save.
    ASSERT_TRUE(m_shell.close("pane-notes"));
    m_shell.run_posted();
    EXPECT_FALSE(m_shell.has_window("pane-notes"));
    EXPECT_EQ(value_of("returned_panes"), json::Value({"notes"}));

    // A new window under the same label has a live page again and must confirm.
    open_pane_window("notes");
    ASSERT_TRUE(m_shell.close("main"));
    m_shell.run_posted();
    EXPECT_EQ(call("notes_closed").text, "null");
    EXPECT_FALSE(m_shell.exit_code());
    EXPECT_EQ(call("notes_closed", json::Value::object(), "pane-notes").text, "null");
    EXPECT_EQ(m_shell.exit_code(), 0);
}

TEST_F(CloseHandshake, APoisonedLockStillAsksTheWindowsButRecordsNothing) {
    EXPECT_ANY_THROW((void)m_app->note_closing->with_lock(
        [](NoteClosingState&) { throw std::runtime_error("x"); }));
    ASSERT_TRUE(m_shell.close("main"));
    EXPECT_EQ(asked_to_close(), std::vector<std::string>{"main"});
    EXPECT_TRUE(m_shell.has_window("main"));
    EXPECT_EQ(call("notes_closed").text, "poisoned lock: another task failed inside");
    EXPECT_EQ(call("notes_close_pending").text, "poisoned lock: another task failed inside");
    EXPECT_FALSE(m_shell.exit_code());
}

TEST_F(CloseHandshake, TheExitSavesTheLastChangeBeforeTheSaverWould) {
    m_shell.window_state("main")->inner = {1000, 700};
    m_shell.send_window_event("main", WindowEventKind::Resized);
    ASSERT_TRUE(m_shell.close("main"));
    EXPECT_EQ(call("notes_closed").text, "null");
    ASSERT_EQ(m_shell.exit_code(), 0);
    EXPECT_EQ(saved_file()["width"], 1000.0);
    EXPECT_EQ(saved_file()["height"], 700.0);
}

}  // namespace
}  // namespace tamsel::testing
