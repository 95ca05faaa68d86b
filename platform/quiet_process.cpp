#include "platform/quiet_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_group.h"
#include "platform/spawn.h"

extern char** environ;

namespace tamsel::platform {

namespace {

constexpr char const* null_device = "/dev/null";

// Everything the child gets besides its arguments: a group of its own, default signals, the
// null device as input and output, the error file as standard error, and nothing else open.
// Returns 0 or the error number.
int prepare(SpawnSetup& setup, int error_file) {
    if (int error = setup.reset_signals(POSIX_SPAWN_SETPGROUP); error != 0)
        return error;
    // Group 0: the child leads a new group whose id is its own.
    if (int error = posix_spawnattr_setpgroup(&setup.attributes, 0); error != 0)
        return error;

    auto& actions = setup.actions;
    if (int error =
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, null_device, O_RDONLY, 0);
        error != 0)
        return error;
    if (int error =
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, null_device, O_WRONLY, 0);
        error != 0)
        return error;
    if (int error = posix_spawn_file_actions_adddup2(&actions, error_file, STDERR_FILENO);
        error != 0)
        return error;
    return setup.close_other_descriptors();
}

}  // namespace

std::expected<QuietProcess, QuietStartFailure> QuietProcess::spawn(
    QuietSpawnOptions const& options) {
    int const error_file =
        ::open(options.error_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (error_file < 0)
        return std::unexpected(QuietStartFailure{QuietStartStep::ErrorFile, os_error(errno)});
    // From here on the process value owns the file, started or not.
    QuietProcess process(-1, error_file);

    auto const argv = argument_vector(options.program, options.arguments);
    SpawnSetup setup;
    if (int error = prepare(setup, error_file); error != 0)
        return std::unexpected(QuietStartFailure{QuietStartStep::Start, os_error(error)});
    if (int error = setup.spawn(process.m_pid, options.program, argv.data(), environ); error != 0)
        return std::unexpected(QuietStartFailure{QuietStartStep::Start, os_error(error)});
    return process;
}

QuietProcess::~QuietProcess() {
    stop();
    if (m_error_file >= 0)
        ::close(m_error_file);
}

Result<std::optional<ExitStatus>> QuietProcess::poll() {
    return poll_group(m_pid);
}

void QuietProcess::stop() {
    stop_group(m_pid);
}

}  // namespace tamsel::platform
