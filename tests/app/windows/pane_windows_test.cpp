#include <fstream>

#include "tests/app/windows/windows_fixture.h"

namespace tamsel::testing {
namespace {

class PaneWindows : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        m_shell.set_monitors({
            {.name = "Left", .position = {0, 0}, .size = {1920, 1080}, .scale = 1},
            {.name = "Right", .position = {1920, 0}, .size = {3840, 2160}, .scale = 2},
        });
    }
    void hold_windows(json::Value windows) {
        MUST(m_app->store->settings().state().with_lock(
            [&](StoredSettings& stored) { stored.settings.windows = windows; }));
    }
};

TEST_F(PaneWindows, RefusesAnUnknownPane) {
    for (auto pane : {"Bible", "", "pane-bible"}) {
        SCOPED_TRACE(pane);
        EXPECT_EQ(call("open_pane", {{"pane", pane}}).text, "Unknown pane");
    }
    EXPECT_EQ(m_shell.window_labels(), std::vector<std::string>{"main"});
}

TEST_F(PaneWindows, OpensANewPaneAtTheDefaultSizeAndMarksItOpen) {
    EXPECT_EQ(call("open_pane", {{"pane", "resources"}}).text, "null");
    auto* window = m_shell.window_state("pane-resources");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->address, "tamsel-app://app/index.html?pane=resources");
    EXPECT_EQ(window->options.title, "Orvelle Tamsel \u2014 Study companions");
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->inner.width, 700);
    EXPECT_EQ(window->inner.height, 650);
    ASSERT_TRUE(window->min_inner);
    EXPECT_EQ(window->min_inner->width, 320);
    EXPECT_EQ(window->min_inner->height, 240);
    EXPECT_EQ(held_settings().windows["resources"], json::Value({{"open", true}}));
    EXPECT_EQ(saved_file()["windows"]["resources"]["open"], true);

    // Open already: focused, nothing else.
    auto const before = read_text(settings_file());
    EXPECT_EQ(call("open_pane", {{"pane", "resources"}}).text, "null");
    EXPECT_EQ(window->focus_requests, 1);
    EXPECT_EQ(m_shell.window_labels().size(), 2u);
    EXPECT_EQ(read_text(settings_file()), before);
}

TEST_F(PaneWindows, ComesBackAtItsSavedPlaceOnlyWhenThatIsOnAMonitor) {
    struct Case {
        char const* pane;
        json::Value entry;
        shell::PhysicalPosition position;  // (0, 0): left where the platform put it
    };
    Case const cases[] = {
        {"bible", {{"x", 2000}, {"y", 300}, {"width", 900}, {"height", 500}}, {2000, 300}},
        {"notes", {{"x", 100.5}, {"y", 300}, {"width", 900}, {"height", 500}}, {0, 0}},
        {"search", {{"x", 6000}, {"y", 300}, {"width", 900}, {"height", 500}}, {0, 0}},
        {"topics", {{"x", -5}, {"y", 10}, {"width", "wide"}}, {0, 0}},
    };
    json::Value windows = json::Value::object();
    for (auto const& c : cases)
        windows[c.pane] = c.entry;
    hold_windows(windows);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pane);
        EXPECT_EQ(call("open_pane", {{"pane", c.pane}}).text, "null");
        auto* window = m_shell.window_state(std::string("pane-") + c.pane);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->position.x, c.position.x);
        EXPECT_EQ(window->position.y, c.position.y);
        bool const sized = c.entry["width"].is_number();
        EXPECT_EQ(window->inner.width, sized ? 900 : 700);
        EXPECT_EQ(window->inner.height, sized ? 500 : 650);
        EXPECT_EQ(held_settings().windows[c.pane]["open"], true);
    }
}

TEST_F(PaneWindows, ReturnPanesAsksEveryPaneWindowAndHandsTheIdsBackAsTheyClose) {
    EXPECT_EQ(value_of("return_panes"), json::Value::array());
    EXPECT_TRUE(asked_to_close().empty());

    for (auto pane : {"bible", "notes", "search"})
        ASSERT_EQ(call("open_pane", {{"pane", pane}}).text, "null");
    EXPECT_EQ(value_of("return_panes"), json::Value::array());
    EXPECT_EQ(asked_to_close(),
              (std::vector<std::string>{"pane-bible", "pane-notes", "pane-search"}));
    EXPECT_EQ(value_of("returned_panes"), json::Value::array());

    for (auto label : {"pane-search", "pane-bible"})
        ASSERT_EQ(call("notes_closed", json::Value::object(), label).text, "null");
    EXPECT_EQ(value_of("returned_panes"), json::Value({"search", "bible"}));
    EXPECT_EQ(m_shell.window_labels(), (std::vector<std::string>{"main", "pane-notes"}));
    auto saved = saved_file()["windows"];
    EXPECT_EQ(saved["bible"]["open"], false);
    EXPECT_EQ(saved["notes"]["open"], true);
}

}  // namespace
}  // namespace tamsel::testing
