/*
 * Finds a program by name in the folders of $PATH, and starts a program as a child process held by
 * one object. The stored id marks ownership: wait() clears it before blocking and the destructor
 * acts only on a positive one, so a child already waited for is not killed or reaped again.
 */
#include "platform/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include "platform/spawn.h"

extern char** environ;

namespace tamsel::platform {

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link to a regular file counts; the type check rules out
// folders, which often carry execute permission too.
bool is_executable_file(fs::path const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<fs::path> find_program(std::string_view name) {
    char const* search = std::getenv("PATH");
    std::string_view folders = search ? search : "";
    while (true) {
        // For "/a:b::/c" this tries /a, skips "b" and the empty entry, then tries /c. With no
        // colon left, npos as the length takes the whole rest.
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
    auto const argv = argument_vector(options.program, options.arguments);
    SpawnSetup setup;
    if (int error = setup.reset_signals(); error != 0)
        return failure(os_error(error));
    if (int error = setup.close_other_descriptors(); error != 0)
        return failure(os_error(error));
    pid_t pid = -1;
    if (int error = setup.spawn(pid, options.program, argv.data(), environ); error != 0)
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
    // A child killed by signal 9 gives 137, the same value as a plain exit with code 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace tamsel::platform
