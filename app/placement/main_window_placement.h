#pragma once

#include <filesystem>
#include <string>

#include "app/shell/shell.h"
#include "base/result.h"
#include "engine/preferences/settings.h"

namespace tamsel::placement {

// Gives the (still hidden) main window its start-up size and place: the size saved in the
// settings file, held to 90% of the monitor it opens on (the whole monitor's 90% when no
// size was saved), centred on that monitor, then maximized when the settings say so. The
// size used is written back into `settings`, so the first save of start-up stores it.
// Fails with the shell's error when the monitor query or a window operation fails.
Result<void> place_main_window(shell::Shell& shell, std::string const& label,
                               std::filesystem::path const& settings_file, Settings& settings);

}  // namespace tamsel::placement
