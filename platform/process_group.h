#pragma once

#include <sys/types.h>

#include <optional>

#include "base/result.h"

namespace tamsel::platform {

// How a child ended.
struct ExitStatus {
    bool signaled = false;
    int code = 0;  // the exit code, or the signal number when signaled
};

// For a child that leads a process group whose id is its own: whether it has ended, without
// waiting. It is looked at without reaping, so the group is killed while its id is still
// ours; once it has ended, the group is stopped as `stop_group` does. The error is the
// operating-system error text (that of ECHILD when `pid` is already -1).
Result<std::optional<ExitStatus>> poll_group(pid_t& pid);

// Kills the process group that `pid` leads and the child itself, reaps the child and sets
// `pid` to -1; nothing when it is -1 already. Errors are ignored.
void stop_group(pid_t& pid);

}  // namespace tamsel::platform
