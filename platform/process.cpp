#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace tamsel::platform {

namespace fs = std::filesystem;

namespace {

bool is_executable_file(fs::path const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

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

}  // namespace

Result<fs::path> find_program(std::string_view name) {
    char const* search = std::getenv("PATH");
    std::string_view folders = search ? search : "";
    while (true) {
        auto const colon = folders.find(':');
        auto const folder = folders.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            auto candidate = fs::path(std::string(folder)) / std::string(name);
            if (is_executable_file(candidate))
                return candidate;
        }
        if (colon == std::string_view::npos)
            break;
        folders.remove_prefix(colon + 1);
    }
    return failure(os_error(ENOENT));
}

Result<ChildProcess> ChildProcess::spawn(SpawnOptions const& options) {
    std::vector<std::string> argument_texts;
    argument_texts.push_back(options.program.string());
    argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argument_texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_signals;
    sigfillset(&all_signals);
    short const flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (int error = posix_spawnattr_setflags(&setup.attributes, flags); error != 0)
        return failure(os_error(error));
    posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    // Descriptors the program opened without close-on-exec (libraries do) stay ours.
    if (int error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
        error != 0)
        return failure(os_error(error));

    pid_t pid = -1;
    // glibc reports a failed exec here, through its own close-on-exec pipe.
    if (int error = ::posix_spawn(&pid, options.program.c_str(), &setup.actions, &setup.attributes,
                                  argv.data(), environ);
        error != 0)
        return failure(os_error(error));
    return ChildProcess(pid);
}

ChildProcess::~ChildProcess() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Result<int> ChildProcess::wait() {
    if (m_pid <= 0)
        return failure(os_error(ECHILD));
    int status = 0;
    pid_t const pid = m_pid;
    // Whatever the wait answers, the process is no longer ours to kill: its number may
    // belong to another process once it is reaped.
    m_pid = -1;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return failure(os_error(errno));
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace tamsel::platform
