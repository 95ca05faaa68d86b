// The desktop program's module: the shell on GTK and WebKitGTK, the windows, the commands and
// the states.
#include <chrono>

#include "app/entry/desktop.h"
#include "app/entry/program_modules.h"
#include "app/shell/startup_trace.h"

int tamsel_desktop_main(std::int64_t started_ns) {
    tamsel::shell::trace_step("desktop-loaded");
    auto const instant = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(started_ns)));
    return tamsel::run_desktop(tamsel::Started{instant});
}
