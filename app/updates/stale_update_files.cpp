/*
 * Deletes working files left by update processes that are gone. working_file_process takes the
 * process id out of a file name, and remove_stale_update_files probes it with signal 0, which
 * delivers nothing, before unlinking. Failures are passed over silently.
 */
#include "app/updates/stale_update_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace tamsel::updates {

namespace fs = std::filesystem;

std::optional<int> working_file_process(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix))
        return std::nullopt;
    // With the prefix "package-", the name "package-4321-a1b2c3.deb" leaves "4321-a1b2c3.deb" and
    // then "4321".
    auto digits = name.substr(prefix.size());
    digits = digits.substr(0, digits.find('-'));
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+')
        return std::nullopt;
    std::int32_t pid = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // Parsing must use up the text, so "12x" is refused, as is a number too large for 32 bits.
    // Zero and negative values must not reach kill, where they address process groups.
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

void remove_stale_update_files(fs::path const& folder, std::string_view prefix) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return;
    for (auto const end = fs::directory_iterator(); entries != end; entries.increment(error)) {
        if (error)
            return;
        auto const name = entries->path().filename().string();
        auto const pid = working_file_process(name, prefix);
        if (!pid)
            continue;
        // Only a process id that names no process at all marks the file as left behind.
        if (::kill(*pid, 0) == 0 || errno != ESRCH)
            continue;
        ::unlink(entries->path().c_str());
    }
}

}  // namespace tamsel::updates
