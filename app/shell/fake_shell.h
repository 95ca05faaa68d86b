#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/bridge.h"
#include "app/shell/shell.h"

namespace tamsel::shell {

// A shell without GTK for unit tests of everything above the layer. Windows are records the
// test can read and change; monitors and dialog answers are scripted; posted work waits until
// the test calls run_posted(); pages are simulated by page_message(), which goes through the
// same bridge checks as the real web views.
class FakeShell final : public Shell {
  public:
    struct Window {
        WindowOptions options;
        std::string address;  // the full address the page shows
        std::uint64_t page = 1;
        bool visible = false;
        int focus_requests = 0;
        bool centred = false;
        bool maximized = false;
        bool minimized = false;
        double scale = 1;
        LogicalSize inner;  // logical
        std::optional<LogicalSize> min_inner;
        PhysicalPosition position;
    };
    struct DeliveredEvent {
        std::string label;  // the window that received it
        std::string event;
        std::optional<std::string> target;
        json::Value payload;
    };
    struct ChannelMessage {
        std::string label;
        std::uint64_t id;
        std::uint64_t index;
        std::string json_text;
    };
    // What the simulated page received for one of its calls.
    struct PageAnswer {
        bool answered = false;
        bool ok = false;
        std::string text;  // the JSON text of the value, or the error text
    };

    FakeShell();

    // Test controls.
    void run_posted();
    std::string const& invoke_key() const { return m_bridge.key(); }
    // A message from the page of `label` (as the injected script sends it), or, with a
    // label that has no window, from a web view that is none of ours.
    std::shared_ptr<PageAnswer> page_message(std::string const& label, std::string_view message);
    std::shared_ptr<PageAnswer> page_message(std::optional<Sender> const& sender,
                                             std::string_view message);
    // The window's page navigates (or reloads): channels of the old page go quiet.
    void navigate(std::string const& label, std::string address);
    Window* window_state(std::string const& label);
    std::vector<DeliveredEvent> const& delivered_events() const { return m_events; }
    std::vector<ChannelMessage> const& channel_messages() const { return m_channel_messages; }
    std::optional<int> exit_code() const { return m_exit_code; }
    void set_monitors(std::vector<Monitor> monitors) { m_monitors = std::move(monitors); }
    // An event of the window system for `label`, delivered as the real shell would.
    void send_window_event(std::string const& label, WindowEventKind kind);
    // Answers of the next dialogs, in order; a dialog without a scripted answer is dismissed.
    std::deque<std::vector<std::string>> open_answers;
    std::deque<std::optional<std::string>> save_answers;
    std::vector<SaveDialogOptions> saves_shown;
    std::vector<OpenDialogOptions> opens_shown;
    std::deque<bool> message_answers;
    std::vector<MessageOptions> messages_shown;
    std::vector<std::string> printed;

    void post(std::function<void()> work) override;
    void request_exit(int code) override;
    void set_dispatcher(Dispatcher* dispatcher) override { m_bridge.set_dispatcher(dispatcher); }
    void set_window_event_handler(WindowEventHandler handler) override {
        m_window_events = std::move(handler);
    }
    void set_exit_handler(ExitHandler handler) override { m_on_exit = std::move(handler); }

    Result<void> create_window(WindowOptions const& options) override;
    bool has_window(std::string const& label) const override;
    std::vector<std::string> window_labels() const override;
    Result<void> show(std::string const& label) override;
    Result<void> focus(std::string const& label) override;
    Result<void> center(std::string const& label) override;
    Result<void> maximize(std::string const& label) override;
    Result<void> set_min_inner_size(std::string const& label, LogicalSize size) override;
    Result<void> set_inner_size(std::string const& label, LogicalSize size) override;
    Result<PhysicalSize> inner_size(std::string const& label) const override;
    Result<PhysicalPosition> outer_position(std::string const& label) const override;
    Result<void> set_position(std::string const& label, PhysicalPosition position) override;
    Result<bool> is_minimized(std::string const& label) const override;
    Result<bool> is_maximized(std::string const& label) const override;
    Result<double> scale_factor(std::string const& label) const override;
    Result<void> close(std::string const& label) override;
    Result<void> destroy(std::string const& label) override;
    Result<std::optional<Monitor>> current_monitor(std::string const& label) const override;
    Result<std::vector<Monitor>> monitors() const override { return m_monitors; }
    Result<void> emit(EventTarget const& target, std::string const& event,
                      json::Value const& payload) override;
    void send_channel(std::string const& label, std::uint64_t page, std::uint64_t id,
                      std::uint64_t index, std::string json_text) override;
    std::future<std::vector<std::string>> open_files() override;
    std::future<std::optional<std::string>> choose_folder() override;
    std::future<std::optional<std::string>> save_file(SaveDialogOptions options) override;
    std::future<std::optional<std::string>> open_file(OpenDialogOptions options) override;
    std::future<bool> message(MessageOptions options) override;
    Result<void> print(std::string const& label) override;

  private:
    Result<Window*> find(std::string const& label);
    Result<Window const*> find(std::string const& label) const;

    Bridge m_bridge;
    std::vector<std::pair<std::string, Window>> m_windows;  // in creation order
    std::mutex m_posted_mutex;
    std::deque<std::function<void()>> m_posted;  // guarded by m_posted_mutex
    std::vector<DeliveredEvent> m_events;
    std::vector<ChannelMessage> m_channel_messages;
    std::vector<Monitor> m_monitors;
    std::optional<int> m_exit_code;
    WindowEventHandler m_window_events;
    ExitHandler m_on_exit;
};

}  // namespace tamsel::shell
