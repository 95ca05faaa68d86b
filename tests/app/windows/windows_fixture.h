#pragma once

#include "app/windows/window_events.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {

// A started program with its window-event handler, as the desktop start connects it.
class WindowsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(start());
        windows::connect_window_events(*m_app);
    }
    void open_pane_window(std::string const& pane) {
        shell::WindowOptions options;
        options.label = "pane-" + pane;
        options.address = "index.html?pane=" + pane;
        ASSERT_TRUE(m_shell.create_window(options));
    }
    // The events "notes-close" went to, in order.
    std::vector<std::string> asked_to_close() const {
        std::vector<std::string> labels;
        for (auto const& event : m_shell.delivered_events())
            if (event.event == "notes-close")
                labels.push_back(event.label);
        return labels;
    }
    Settings held_settings() {
        return MUST(m_app->store->settings().state().with_lock(
            [](StoredSettings& stored) { return stored.settings; }));
    }
    json::Value saved_file() { return MUST(json::parse(read_text(settings_file()))); }
};

}  // namespace tamsel::testing
