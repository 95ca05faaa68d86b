// Commands about the program itself: how long it took to start, the screen under a window,
// and the status of book downloads.
#include <chrono>

#include "app/book_downloads/book_action.h"
#include "app/commands/handlers.h"
#include "app/commands/status_replies.h"
#include "app/shell/bridge.h"
#include "app/shell/shell.h"

namespace tamsel::commands {

namespace {

// The width reported when the system names no monitor at all.
constexpr double fallback_screen_width = 1920;

}  // namespace

Answer startup_elapsed(Call& call) {
    auto elapsed = std::chrono::steady_clock::now() - call.app.started.instant;
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return json::to_compact(json::Value(milliseconds));
}

// The logical width of the monitor that holds most of the calling window, for the page's
// automatic zoom.
Answer screen_width(Call& call) {
    auto const& label = call.request.label;
    if (!call.shell().has_window(label))
        return failure(shell::not_a_window_text);
    auto monitor = TRY(call.shell().current_monitor(label));
    double width = fallback_screen_width;
    if (monitor && monitor->scale > 0)
        width = monitor->size.width / monitor->scale;
    return json::to_compact(json::Value(width));
}

// Polled every 250 ms while a book operation runs. A lock poisoned by a failed operation is
// answered like every other poisoned lock, so the poll never takes the window down.
Answer book_download_progress(Call& call) {
    auto* downloads = TRY(downloads_state(call));
    auto progress = TRY(book_downloads::book_download_progress(*downloads));
    return json::to_compact(book_downloads::progress_to_json(progress));
}

}  // namespace tamsel::commands
