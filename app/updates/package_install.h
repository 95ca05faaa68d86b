#pragma once

#include <atomic>
#include <filesystem>
#include <string_view>

#include "app/updates/package_download.h"
#include "app/updates/update_manifest.h"
#include "base/result.h"
#include "platform/process.h"

namespace tamsel::updates {

// pkexec running dpkg on the package that `package` names.
platform::SpawnOptions dpkg_install_command(std::filesystem::path const& pkexec,
                                            std::string_view package);

// What the package tool's exit code means: 0 success, 126 and 127 approval refused or not
// possible, anything else a failed installation.
Result<void> pkexec_exit_error(int exit_code);

// Installs a verified deb package through pkexec and dpkg. The bytes go first into a sealed
// memory file that nobody can write, shrink or grow, and are checked again there against the
// release's size and digest; dpkg reads that file through "/proc/{pid}/fd/{n}", so what root
// installs is what was checked, whatever happens to the download meanwhile. The cancel flag
// is looked at once more before the prompt opens.
Result<void> install_deb_update(Release const& release, PackageFile const& package,
                                std::filesystem::path const& pkexec,
                                std::atomic<bool> const& cancel);

// Replaces the portable program file by the package: copied in 8 KiB blocks into a new file
// ".orvelle-tamsel-update-{pid}-{six characters}" beside it, flushed, given the old file's
// permission bits (so it can run), then renamed over the program and the folder flushed.
// The cancel flag is looked at once more just before the rename. The replacement file is
// gone after every failure; the program file is untouched unless the rename succeeded.
Result<void> replace_portable(std::filesystem::path const& package,
                              std::filesystem::path const& executable,
                              std::atomic<bool> const& cancel);

}  // namespace tamsel::updates
