#pragma once

#include "app/state/started.h"

namespace tamsel {

// Exit status of a desktop start that failed.
inline constexpr int start_failed_status = 101;

// Starts the desktop program and runs its event loop until the program asks to exit.
// Returns the exit code of that request, or start_failed_status after writing why to
// standard error. The application's states stay alive until the process ends, since
// threads they started may still be running when the loop stops.
int run_desktop(Started started);

}  // namespace tamsel
