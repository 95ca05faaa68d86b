#include "platform/session_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_group.h"
#include "platform/spawn.h"

namespace tamsel::platform {

namespace {

// Both ends of a new close-on-exec pipe.
struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};
Result<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return failure(os_error(errno));
    return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

}  // namespace

Result<SessionProcess> SessionProcess::spawn(SessionSpawnOptions const& options) {
    auto const argv = argument_vector(options.program, options.arguments);
    TextVector const envp(options.environment);

    auto input = TRY(make_pipe());
    auto output = TRY(make_pipe());
    SpawnSetup setup;

    int error = setup.reset_signals(POSIX_SPAWN_SETSID);
    // The copies on 0 and 1 lose close-on-exec; the originals keep it and close.
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&setup.actions, input.read.get(), STDIN_FILENO);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&setup.actions, output.write.get(), STDOUT_FILENO);
    if (error == 0)
        error = posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null",
                                                 O_WRONLY, 0);
    if (error == 0 && options.working_folder)
        error =
            posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_folder->c_str());
    if (error == 0)
        error = setup.close_other_descriptors();
    if (error != 0)
        return failure(os_error(error));

    pid_t pid = -1;
    if (error = setup.spawn(pid, options.program, argv.data(), envp.data()); error != 0)
        return failure(os_error(error));
    // The program's ends close here, so that our reads and writes see it end.
    return SessionProcess(pid, std::move(input.write), std::move(output.read));
}

SessionProcess::~SessionProcess() {
    stop();
}

Result<std::optional<int>> SessionProcess::poll() {
    auto const ended = TRY(poll_group(m_pid));
    if (!ended)
        return std::optional<int>{};
    return std::optional<int>{ended->signaled ? 128 + ended->code : ended->code};
}

void SessionProcess::stop() {
    stop_group(m_pid);
}

}  // namespace tamsel::platform
