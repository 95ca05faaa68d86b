#include "platform/quiet_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tamsel::platform {

namespace {

constexpr char const* null_device = "/dev/null";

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

// Everything the child gets besides its arguments: a group of its own, default signals, the
// null device as input and output, the error file as standard error, and nothing else open.
// Returns 0 or the error number.
int prepare(SpawnSetup& setup, int error_file) {
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_signals;
    sigfillset(&all_signals);
    short const flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (int error = posix_spawnattr_setflags(&setup.attributes, flags); error != 0)
        return error;
    // Group 0: the child leads a new group whose id is its own.
    if (int error = posix_spawnattr_setpgroup(&setup.attributes, 0); error != 0)
        return error;
    posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);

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
    return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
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

    std::vector<std::string> texts;
    texts.push_back(options.program.string());
    texts.insert(texts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (int error = prepare(setup, error_file); error != 0)
        return std::unexpected(QuietStartFailure{QuietStartStep::Start, os_error(error)});
    // glibc reports a failed exec here, through its own close-on-exec pipe.
    if (int error = ::posix_spawn(&process.m_pid, options.program.c_str(), &setup.actions,
                                  &setup.attributes, argv.data(), environ);
        error != 0) {
        process.m_pid = -1;
        return std::unexpected(QuietStartFailure{QuietStartStep::Start, os_error(error)});
    }
    return process;
}

QuietProcess::~QuietProcess() {
    stop();
    if (m_error_file >= 0)
        ::close(m_error_file);
}

Result<std::optional<ExitStatus>> QuietProcess::poll() {
    if (m_pid <= 0)
        return failure(os_error(ECHILD));
    siginfo_t info{};
    // Looked at without reaping, so the group is killed while its id is still ours.
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return failure(os_error(errno));
    if (info.si_pid == 0)
        return std::optional<ExitStatus>{};
    ExitStatus status;
    status.signaled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    status.code = info.si_status;
    stop();
    return std::optional<ExitStatus>{status};
}

void QuietProcess::stop() {
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

}  // namespace tamsel::platform
