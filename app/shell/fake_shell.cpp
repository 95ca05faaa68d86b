/*
 * Keeps windows, events and dialog answers in plain memory, so that code above the shell runs
 * without a desktop. Page messages go through the bridge, and its answer lands in a PageAnswer
 * shared with the caller. Work given to post, channel messages included, waits in a queue until
 * run_posted takes it out, whereas window calls, emit and dialogs act at once. Calls on a window
 * look it up with find, whose failure they pass on for an unknown label. Only the queue has a
 * lock; the window and record lists have none, so they must stay on one thread.
 */
#include "app/shell/fake_shell.h"

#include <algorithm>

#include "app/shell/app_config.h"
#include "app/shell/permissions.h"
#include "app/shell/test_pick.h"

namespace tamsel::shell {

namespace {

// Shares the PageAnswer with the test, so a reply that comes after page_message has returned still
// shows up there.
class RecordingSink final : public ReplySink {
  public:
    explicit RecordingSink(std::shared_ptr<FakeShell::PageAnswer> answer)
        : m_answer(std::move(answer)) {}
    void send_value(std::string json_text) override { record(true, std::move(json_text)); }
    void send_error(std::string text) override { record(false, std::move(text)); }

  private:
    void record(bool ok, std::string text) {
        // The first answer stays; a later one must not overwrite what the page already received.
        if (m_answer->answered)
            return;
        *m_answer = {true, ok, std::move(text)};
    }
    std::shared_ptr<FakeShell::PageAnswer> m_answer;
};

// The future holds its value from the start, so get() on it never waits.
template <typename T>
std::future<T> ready(T value) {
    std::promise<T> promise;
    promise.set_value(std::move(value));
    return promise.get_future();
}

}  // namespace

FakeShell::FakeShell() : m_bridge(*this, random_invoke_key()) {}

// Runs until the queue is empty, so work posted by the work itself runs in the same call; work
// that always posts itself again would keep this from returning.
void FakeShell::run_posted() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_posted_mutex);
            if (m_posted.empty())
                return;
            work = std::move(m_posted.front());
            m_posted.pop_front();
        }
        // Runs after the lock is released, because the work may call post, which takes the same
        // non-recursive mutex and would deadlock.
        work();
    }
}

void FakeShell::post(std::function<void()> work) {
    std::lock_guard lock(m_posted_mutex);
    m_posted.push_back(std::move(work));
}

void FakeShell::request_exit(int code) {
    // The first exit code stands, and a repeated request does not call the handler again.
    if (m_exit_code)
        return;
    m_exit_code = code;
    if (m_on_exit)
        m_on_exit(code);
}

std::shared_ptr<FakeShell::PageAnswer> FakeShell::page_message(std::string const& label,
                                                               std::string_view message) {
    auto found = find(label);
    // A label without a window still reaches the bridge, but with no sender, so the bridge itself
    // decides how to answer it.
    if (!found)
        return page_message(std::optional<Sender>(), message);
    Window const& window = **found;
    return page_message(Sender{.label = label, .address = window.address, .page = window.page},
                        message);
}

std::shared_ptr<FakeShell::PageAnswer> FakeShell::page_message(std::optional<Sender> const& sender,
                                                               std::string_view message) {
    auto answer = std::make_shared<PageAnswer>();
    m_bridge.receive(sender, message, std::make_shared<RecordingSink>(answer));
    return answer;
}

// The higher page number is what silences old channels: a message sent for page 1 and still queued
// no longer matches once the window shows page 2. An unknown label is ignored.
void FakeShell::navigate(std::string const& label, std::string address) {
    if (auto window = find(label)) {
        (*window)->address = std::move(address);
        (*window)->page += 1;
    }
}

FakeShell::Window* FakeShell::window_state(std::string const& label) {
    auto found = find(label);
    return found ? *found : nullptr;
}

// The pointer leads into m_windows, so it holds only until a window is created or destroyed, since
// either may move the entries.
Result<FakeShell::Window*> FakeShell::find(std::string const& label) {
    for (auto& [name, window] : m_windows)
        if (name == label)
            return &window;
    return failure(no_window_text(label));
}

Result<FakeShell::Window const*> FakeShell::find(std::string const& label) const {
    for (auto const& [name, window] : m_windows)
        if (name == label)
            return &window;
    return failure(no_window_text(label));
}

Result<void> FakeShell::create_window(WindowOptions const& options) {
    if (has_window(options.label))
        return failure("A window labelled " + options.label + " exists already.");
    // The page number is left at its default of 1, so the first navigate makes it 2.
    Window window{.options = options,
                  .address = page_address(options.address),
                  .visible = options.visible,
                  .inner = options.inner_size,
                  .min_inner = options.min_inner_size,
                  .position = {}};
    m_windows.emplace_back(options.label, std::move(window));
    return {};
}

bool FakeShell::has_window(std::string const& label) const {
    return find(label).has_value();
}

std::vector<std::string> FakeShell::window_labels() const {
    std::vector<std::string> labels;
    for (auto const& [label, window] : m_windows)
        labels.push_back(label);
    return labels;
}

Result<void> FakeShell::show(std::string const& label) {
    TRY(find(label))->visible = true;
    return {};
}

Result<void> FakeShell::focus(std::string const& label) {
    TRY(find(label))->focus_requests += 1;
    return {};
}

Result<void> FakeShell::center(std::string const& label) {
    TRY(find(label))->centred = true;
    return {};
}

Result<void> FakeShell::maximize(std::string const& label) {
    TRY(find(label))->maximized = true;
    return {};
}

Result<void> FakeShell::set_min_inner_size(std::string const& label, LogicalSize size) {
    TRY(find(label))->min_inner = size;
    return {};
}

Result<void> FakeShell::set_inner_size(std::string const& label, LogicalSize size) {
    TRY(find(label))->inner = size;
    return {};
}

Result<PhysicalSize> FakeShell::inner_size(std::string const& label) const {
    auto const* window = TRY(find(label));
    // Logical size times scale, with the fraction cut off: a width of 801 at scale 1.25 gives
    // 1001, not 1001.25.
    return PhysicalSize{static_cast<std::uint32_t>(window->inner.width * window->scale),
                        static_cast<std::uint32_t>(window->inner.height * window->scale)};
}

Result<PhysicalPosition> FakeShell::outer_position(std::string const& label) const {
    return TRY(find(label))->position;
}

Result<void> FakeShell::set_position(std::string const& label, PhysicalPosition position) {
    TRY(find(label))->position = position;
    return {};
}

Result<bool> FakeShell::is_minimized(std::string const& label) const {
    return TRY(find(label))->minimized;
}

Result<bool> FakeShell::is_maximized(std::string const& label) const {
    return TRY(find(label))->maximized;
}

Result<double> FakeShell::scale_factor(std::string const& label) const {
    return TRY(find(label))->scale;
}

// Asks before it destroys: the handler may set close_prevented on the event, and the window then
// stays, with success returned all the same.
Result<void> FakeShell::close(std::string const& label) {
    TRY(find(label));
    WindowEvent event{WindowEventKind::CloseRequested};
    if (m_window_events)
        m_window_events(label, event);
    // The handler may have destroyed the window itself; without the second look-up, destroy would
    // then report a missing window.
    if (!event.close_prevented && has_window(label))
        return destroy(label);
    return {};
}

void FakeShell::send_window_event(std::string const& label, WindowEventKind kind) {
    WindowEvent event{kind};
    if (m_window_events)
        m_window_events(label, event);
}

Result<void> FakeShell::destroy(std::string const& label) {
    TRY(find(label));
    // The entry goes before the event is sent, so a handler that asks for the window on Destroyed
    // no longer finds it.
    std::erase_if(m_windows, [&](auto const& entry) { return entry.first == label; });
    if (m_window_events) {
        WindowEvent event{WindowEventKind::Destroyed};
        m_window_events(label, event);
    }
    return {};
}

// The monitor is chosen by the window's top-left corner alone. Right and lower edges are
// exclusive: a monitor at x 0 with width 1920 holds 1919 but not 1920, which belongs to a
// neighbour starting there. A corner outside them all gets the first monitor, and an empty list
// gives an empty value, not a failure.
Result<std::optional<Monitor>> FakeShell::current_monitor(std::string const& label) const {
    auto const* window = TRY(find(label));
    for (auto const& monitor : m_monitors) {
        bool const inside_x =
            window->position.x >= monitor.position.x &&
            window->position.x < monitor.position.x + static_cast<std::int64_t>(monitor.size.width);
        bool const inside_y = window->position.y >= monitor.position.y &&
                              window->position.y < monitor.position.y + static_cast<std::int64_t>(
                                                                            monitor.size.height);
        if (inside_x && inside_y)
            return std::optional<Monitor>(monitor);
    }
    if (m_monitors.empty())
        return std::optional<Monitor>();
    return std::optional<Monitor>(m_monitors.front());
}

Result<void> FakeShell::emit(EventTarget const& target, std::string const& event,
                             json::Value const& payload) {
    std::vector<std::string> labels;
    if (target.label) {
        // A named target must exist, or the call fails before anything is recorded; without a
        // label the event goes to every window.
        TRY(find(*target.label));
        labels.push_back(*target.label);
    } else {
        labels = window_labels();
    }
    // A window that may not listen is passed over silently, so success does not prove that the
    // event was delivered.
    for (auto const& label : labels)
        if (may_listen(label))
            m_events.push_back({label, event, target.label, payload});
    return {};
}

void FakeShell::send_channel(std::string const& label, std::uint64_t page, std::uint64_t id,
                             std::uint64_t index, std::string json_text) {
    post([this, label, page, id, index, json_text = std::move(json_text)] {
        // The window is looked up when the work runs, not when the message is sent, so one closed
        // or navigated in between drops the message.
        auto window = find(label);
        if (!window || (*window)->page != page)
            return;
        m_channel_messages.push_back({label, id, index, json_text});
    });
}

std::future<std::vector<std::string>> FakeShell::open_files() {
    // An answer from test_pick_answer comes first and leaves the scripted open_answers unused for
    // a later dialog.
    if (auto answer = test_pick_answer())
        return ready(std::move(*answer));
    std::vector<std::string> answer;
    if (!open_answers.empty()) {
        answer = std::move(open_answers.front());
        open_answers.pop_front();
    }
    return ready(std::move(answer));
}

// Takes its answer from the same script as open_files, so each call uses up one entry; only the
// first path counts, and an empty list means dismissed.
std::future<std::optional<std::string>> FakeShell::choose_folder() {
    auto paths = open_files().get();
    return ready(paths.empty() ? std::nullopt : std::optional<std::string>(paths.front()));
}

// Records the options, then shares the answers of open_files through choose_folder.
std::future<std::optional<std::string>> FakeShell::open_file(OpenDialogOptions options) {
    opens_shown.push_back(std::move(options));
    return choose_folder();
}

std::future<std::optional<std::string>> FakeShell::save_file(SaveDialogOptions options) {
    saves_shown.push_back(std::move(options));
    std::optional<std::string> answer;
    if (!save_answers.empty()) {
        answer = std::move(save_answers.front());
        save_answers.pop_front();
    }
    return ready(std::move(answer));
}

std::future<bool> FakeShell::message(MessageOptions options) {
    // Without a scripted answer an alert gives true and other kinds false. The kind is read here
    // because the options are moved away next.
    bool answer = options.kind == MessageKind::Alert;
    messages_shown.push_back(std::move(options));
    if (!message_answers.empty()) {
        answer = message_answers.front();
        message_answers.pop_front();
    }
    return ready(answer);
}

Result<void> FakeShell::print(std::string const& label) {
    TRY(find(label));
    printed.push_back(label);
    return {};
}

}  // namespace tamsel::shell
