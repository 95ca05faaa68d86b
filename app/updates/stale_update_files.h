#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tamsel::updates {

// Name prefixes of the updater's working files. Each name goes on with the process id of the
// program that made it and a "-", so a later start can tell a leftover from a file in use.
inline constexpr std::string_view package_prefix = "package-";
inline constexpr std::string_view replacement_prefix = ".orvelle-tamsel-update-";

// The process id that a working file's name carries after `prefix`: the decimal text up to
// the next "-" (or the end), a leading "+" allowed, within the signed 32-bit range and above
// 0; nothing for any other name.
std::optional<int> working_file_process(std::string_view name, std::string_view prefix);

// Deletes the files in `folder` whose name has `prefix` and a process id that names no
// process (kill(pid, 0) answers ESRCH). A process that runs, one we may not signal (EPERM)
// and a zombie keep their files. Reports nothing: an unreadable folder or entry and a failed
// delete leave those files where they are.
void remove_stale_update_files(std::filesystem::path const& folder, std::string_view prefix);

}  // namespace tamsel::updates
