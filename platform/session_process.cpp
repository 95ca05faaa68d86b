/*
 * Starts a program in a new session, wired to two pipes, and ends it together with its process
 * group. spawn prepares the argument and environment arrays, the pipes and the spawn settings,
 * then gives the child's id and our two pipe ends to the object it returns. poll looks for the end
 * without waiting and leaves the killing and reaping to stop, which the destructor calls too. They
 * share the id: once stop sets it to -1, later stops do nothing and later polls fail with ECHILD.
 */
#include "platform/session_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tamsel::platform {

namespace {

// Owns the attribute and file-action objects of one spawn.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;
};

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
    // These strings must outlive posix_spawn, since argv only points into them. The list is full
    // before a pointer is taken, as growing it could move the texts.
    std::vector<std::string> argument_texts;
    argument_texts.push_back(options.program.string());
    argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argument_texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_texts = options.environment;
    std::vector<char*> envp;
    for (auto& text : environment_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    auto input = TRY(make_pipe());
    auto output = TRY(make_pipe());
    SpawnSetup setup;

    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_signals;
    sigfillset(&all_signals);
    // POSIX_SPAWN_SETSID makes the child the leader of a new group whose id equals its pid, which
    // is what lets stop address the group as -m_pid.
    short const flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
    int error = posix_spawnattr_setflags(&setup.attributes, flags);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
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
    // File actions run in the order added: closing from 3 up any earlier would take the pipe ends
    // away before they are copied to 0 and 1.
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (error != 0)
        return failure(os_error(error));

    pid_t pid = -1;
    // glibc reports a failed exec (and a failed file action) here.
    if (error = ::posix_spawn(&pid, options.program.c_str(), &setup.actions, &setup.attributes,
                              argv.data(), envp.data());
        error != 0)
        return failure(os_error(error));
    // The program's ends close here, so that our reads and writes see it end.
    return SessionProcess(pid, std::move(input.write), std::move(output.read));
}

SessionProcess::~SessionProcess() {
    stop();
}

Result<std::optional<int>> SessionProcess::poll() {
    if (m_pid <= 0)
        return failure(os_error(ECHILD));
    siginfo_t info{};
    // Looked at without reaping, so the group is killed while its id is still ours.
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return failure(os_error(errno));
    // waitid also returns 0 when nothing has ended yet; si_pid is then 0.
    if (info.si_pid == 0)
        return std::optional<int>{};
    bool const signaled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    // A plain exit with 3 gives 3; a death by SIGKILL, signal 9, gives 128 + 9 = 137.
    int const code = signaled ? 128 + info.si_status : info.si_status;
    stop();
    return std::optional<int>{code};
}

void SessionProcess::stop() {
    // Without this check an id of -1 would make the second kill signal every process we may
    // signal.
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    // A signal to us can interrupt the wait; giving up then would leave a zombie.
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

}  // namespace tamsel::platform
