#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/command.h"
#include "base/json.h"
#include "base/result.h"

namespace tamsel::shell {

// Logical pixels: physical pixels divided by the window's scale factor.
struct LogicalSize {
    double width = 0;
    double height = 0;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Monitor {
    std::optional<std::string> name;  // nothing when the system gives the monitor no name
    PhysicalPosition position;
    PhysicalSize size;
    double scale = 1;
};

struct WindowOptions {
    std::string label;    // unique: "main", "pane-<id>", ...
    std::string address;  // a page of the asset table, e.g. "index.html?pane=bible"
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    bool visible = true;
};

enum class WindowEventKind {
    CloseRequested,
    Resized,
    Moved,
    Focused,
    Unfocused,
    Destroyed,
    ScaleFactorChanged,
    FileDropped,  // not sent while the page takes dropped files itself, as it does now
    ThemeChanged,
    // The window's web process ended (crashed, or was killed); its page is gone until the
    // window loads one again, which nothing in the program does.
    PageGone,
};

struct WindowEvent {
    WindowEventKind kind;
    // A close request is carried out unless the handler holds it back.
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};

// Called on the main thread for every event of every window.
using WindowEventHandler = std::function<void(std::string const& label, WindowEvent& event)>;
// Called on the main thread once the event loop has ended, with the exit code.
using ExitHandler = std::function<void(int code)>;

// Events go to one window, or to every window when the target is empty.
struct EventTarget {
    std::optional<std::string> label;
    static EventTarget all() { return {}; }
    static EventTarget window(std::string label) { return {std::move(label)}; }
};

struct FileFilter {
    std::string name;       // "Text files"
    std::string extension;  // "txt", without the dot
};

struct SaveDialogOptions {
    std::string title;
    std::optional<FileFilter> filter;
    std::string default_name;
    std::optional<std::string> start_folder;
};

// One existing file to open. The title is the system's own.
struct OpenDialogOptions {
    std::optional<FileFilter> filter;
    std::optional<std::string> start_folder;
};

enum class MessageKind { Alert, Confirm };

struct MessageOptions {
    MessageKind kind = MessageKind::Alert;
    std::string title;
    std::string text;
};

// The desktop shell: windows with one web view each, events to pages, dialogs and the event
// loop.
//
// How the program plugs in: it registers its command table as the Dispatcher, its window
// event handler (which holds back close requests for the notes-close handshake) and its exit
// handler; it creates the main window from main_window_options() (hidden), places it and
// shows it when start-up is done, then calls DesktopShell::run(). Commands reach the calling
// window through CommandRequest::label, events go out with emit(), progress with the
// request's channels. When the last window is destroyed the loop ends with the code of the
// last exit request (0 when there was none).
// Everything but `post`, `request_exit` and the dialogs runs on the main thread; a
// worker that needs a window operation posts it (see `on_main`). Window operations address
// windows by label and fail with a text naming the label when no such window exists.
class Shell {
  public:
    virtual ~Shell() = default;

    // Any thread: runs `work` on the main thread, after all work posted before it.
    virtual void post(std::function<void()> work) = 0;
    // Any thread: ends the event loop; the exit handler runs, then the process ends with `code`.
    virtual void request_exit(int code) = 0;

    virtual void set_dispatcher(Dispatcher* dispatcher) = 0;
    virtual void set_window_event_handler(WindowEventHandler handler) = 0;
    virtual void set_exit_handler(ExitHandler handler) = 0;

    // Windows.
    virtual Result<void> create_window(WindowOptions const& options) = 0;
    virtual bool has_window(std::string const& label) const = 0;
    // In creation order.
    virtual std::vector<std::string> window_labels() const = 0;
    virtual Result<void> show(std::string const& label) = 0;
    virtual Result<void> focus(std::string const& label) = 0;
    virtual Result<void> center(std::string const& label) = 0;
    virtual Result<void> maximize(std::string const& label) = 0;
    virtual Result<void> set_min_inner_size(std::string const& label, LogicalSize size) = 0;
    virtual Result<void> set_inner_size(std::string const& label, LogicalSize size) = 0;
    // Physical pixels.
    virtual Result<PhysicalSize> inner_size(std::string const& label) const = 0;
    virtual Result<PhysicalPosition> outer_position(std::string const& label) const = 0;
    virtual Result<void> set_position(std::string const& label, PhysicalPosition position) = 0;
    virtual Result<bool> is_minimized(std::string const& label) const = 0;
    virtual Result<bool> is_maximized(std::string const& label) const = 0;
    virtual Result<double> scale_factor(std::string const& label) const = 0;
    // A close request, as if the user closed the window: the event handler may hold it back.
    virtual Result<void> close(std::string const& label) = 0;
    // Closes the window for good, without a close request.
    virtual Result<void> destroy(std::string const& label) = 0;

    // Monitors. The current monitor holds most of the window, or is the nearest one when the
    // window lies on none; nothing when the system has no monitor.
    virtual Result<std::optional<Monitor>> current_monitor(std::string const& label) const = 0;
    virtual Result<std::vector<Monitor>> monitors() const = 0;

    // Sends an event to the pages of the target windows that may listen (see permissions.h).
    virtual Result<void> emit(EventTarget const& target, std::string const& event,
                              json::Value const& payload) = 0;

    // Any thread: delivers a channel message to the page that created the channel, in order.
    virtual void send_channel(std::string const& label, std::uint64_t page, std::uint64_t id,
                              std::uint64_t index, std::string json_text) = 0;

    // Dialogs. Any thread except the main thread may wait on the futures; the dialogs run on
    // the main thread. A dismissed dialog gives an empty list or nothing.
    virtual std::future<std::vector<std::string>> open_files() = 0;
    virtual std::future<std::optional<std::string>> choose_folder() = 0;
    virtual std::future<std::optional<std::string>> save_file(SaveDialogOptions options) = 0;
    virtual std::future<std::optional<std::string>> open_file(OpenDialogOptions options) = 0;
    // Alert answers true; confirm answers true only for OK.
    virtual std::future<bool> message(MessageOptions options) = 0;
    // Main thread: WebKit's print dialog for the page of the window.
    virtual Result<void> print(std::string const& label) = 0;
};

// Runs `work` on the main thread and gives its result to the waiting worker. Never wait on the
// future from the main thread: the work would never run.
template <typename Work>
auto on_main(Shell& shell, Work work) -> std::future<decltype(work())> {
    using Out = decltype(work());
    auto promise = std::make_shared<std::promise<Out>>();
    auto future = promise->get_future();
    shell.post([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<Out>) {
            work();
            promise->set_value();
        } else {
            promise->set_value(work());
        }
    });
    return future;
}

std::string no_window_text(std::string const& label);

}  // namespace tamsel::shell
