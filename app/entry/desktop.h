#pragma once

#include "app/state/started.h"

namespace tamsel {

// Exit status of a desktop start that failed.
inline constexpr int start_failed_status = 101;

// Starts the desktop program and runs its event loop until the program asks to exit, then
// ends the process with the exit code of that request. Returns only when the start failed,
// with start_failed_status, after writing why to standard error. The application's states
// live until the process ends, since threads they started may still be running when the
// loop stops.
int run_desktop(Started started);

}  // namespace tamsel
