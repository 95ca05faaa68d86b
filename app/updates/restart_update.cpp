/*
 * Starts the newly installed program as a process of its own. start_installed_version requires the
 * installed flag that install_update_worker sets, picks the program by install kind, passes it the
 * environment filtered by restart_environment and returns without waiting.
 */
#include "app/updates/restart_update.h"

#include <algorithm>
#include <string_view>

#include "app/updates/update_errors.h"
#include "platform/spawn.h"

extern char** environ;

namespace tamsel::updates {

namespace {

constexpr char const* not_installed_text = "Install an update before restarting.";
constexpr char const* not_restarted_text =
    "The update is installed, but could not restart. Close and reopen Orvelle Tamsel.";

bool is_dropped(std::string_view entry) {
    // Without a '=' the whole entry counts as the name. Names must match in full: "APPDIR=/tmp/x"
    // is dropped, while "APPDIR_OLD=1" stays.
    auto const name = entry.substr(0, entry.find('='));
    return std::ranges::any_of(restart_dropped_variables,
                               [&](std::string_view dropped) { return name == dropped; });
}

}  // namespace

std::vector<std::string> restart_environment(char const* const* environment) {
    std::vector<std::string> kept;
    // The list ends at a null pointer, and a null `environment` gives an empty result.
    for (; environment && *environment; ++environment)
        if (!is_dropped(*environment))
            kept.emplace_back(*environment);
    return kept;
}

Result<void> start_installed_version(Updates const& updates) {
    if (!updates.installed.load())
        return failure(not_installed_text);
    std::filesystem::path program;
    switch (updates.kind) {
        case InstallKind::Deb:
            program = installed_command;
            break;
        case InstallKind::AppImage:
        case InstallKind::Exe:
            program = updates.executable;
            break;
        case InstallKind::None:
            return failure(update_invalid);
    }
    if (program.empty())
        return failure(not_restarted_text);
    auto const arguments = platform::argument_vector(program, {});
    platform::TextVector const environment(restart_environment(environ));
    platform::SpawnSetup setup;
    pid_t pid = -1;
    // Evaluated left to right, stopping at the first nonzero result, so nothing is spawned unless
    // both the signal and the descriptor setup succeeded.
    if (setup.reset_signals() != 0 || setup.close_other_descriptors() != 0 ||
        setup.spawn(pid, program, arguments.data(), environment.data()) != 0)
        return failure(not_restarted_text);
    // The new program outlives this one, which ends next; nobody waits for it here.
    return {};
}

}  // namespace tamsel::updates
