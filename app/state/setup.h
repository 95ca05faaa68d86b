#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "app/state/app.h"
#include "base/result.h"
#include "engine/library/module_refresh_thread.h"
#include "engine/preferences/settings_store.h"

namespace tamsel {

struct SetupOptions {
    // The folder laid out beside the program (built-in books and the like); the program's
    // own folder when nothing is given.
    std::optional<std::filesystem::path> resource_folder;
    // Qualified: inside this record the plain name would be the member itself.
    std::chrono::milliseconds module_refresh_interval = tamsel::module_refresh_interval;
    SaverTiming saver_timing;
    LibraryCheckTiming library_check_timing;
};

// Builds every managed state of `app` in its fixed order, starts the threads that belong to
// them, saves the settings once and shows the main window, which the shell must have
// created (hidden) under the label "main". Runs once, on the main thread, before the event
// loop. On failure it stops at once: the states made so far stay, nothing after the failing
// step exists, and the program must end ("Could not start Orvelle Tamsel").
Result<void> setup_app(App& app, SetupOptions const& options = {});

}  // namespace tamsel
