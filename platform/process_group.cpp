/*
 * Ends a child's process group through a pid shared by reference, reaping the child only after the
 * kill.
 */
#include "platform/process_group.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace tamsel::platform {

Result<std::optional<ExitStatus>> poll_group(pid_t& pid) {
    if (pid <= 0)
        return failure(os_error(ECHILD));
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return failure(os_error(errno));
    // With WNOHANG, waitid also succeeds while the child still runs; the zeroed si_pid tells that
    // case apart.
    if (info.si_pid == 0)
        return std::optional<ExitStatus>{};
    ExitStatus status;
    status.signaled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    status.code = info.si_status;
    stop_group(pid);
    return std::optional<ExitStatus>{status};
}

void stop_group(pid_t& pid) {
    // Without this check, kill with -1 would signal every process the caller may signal.
    if (pid <= 0)
        return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

}  // namespace tamsel::platform
