#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/updates/updates_state.h"
#include "base/result.h"

namespace tamsel::updates {

// Where the deb package puts the program's command.
inline constexpr char const* installed_command = "/usr/bin/orvelle-tamsel";

// The variables that describe the running copy (an AppImage's mount, its loader paths) and
// must not leak into the one that replaces it.
inline constexpr char const* restart_dropped_variables[] = {"APPIMAGE", "APPDIR", "ARGV0",
                                                            "LD_LIBRARY_PATH", "LD_PRELOAD"};

// `environment` ("NAME=value" texts, as environ holds them) without the dropped variables;
// every other entry passes unchanged and in order.
std::vector<std::string> restart_environment(char const* const* environment);

// Starts the installed version once an update was installed: "/usr/bin/orvelle-tamsel" for a
// deb, the program file for an AppImage, with no arguments and the restart environment, not
// waited for. The caller ends the running program when this succeeds. Fails with "Install an
// update before restarting." when none was installed, the invalid text for a copy that does
// not update itself, and "The update is installed, but could not restart. Close and reopen
// Orvelle Tamsel." when the program cannot be started.
Result<void> start_installed_version(Updates const& updates);

}  // namespace tamsel::updates
