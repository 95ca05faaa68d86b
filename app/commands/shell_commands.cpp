// Commands about the program itself: how long it took to start, the screen under a window,
// and the status of updates and book downloads.
#include <chrono>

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

// Both answer from states that come with their own features; until then they say so.
Answer update_info(Call&) {
    return failure("Updates are not available yet.");
}

Answer book_download_progress(Call&) {
    return failure("Book downloads are not available yet.");
}

}  // namespace tamsel::commands
