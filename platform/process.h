#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::platform {

// The first executable regular file named `name` in the absolute folders of $PATH, in
// order. Empty and relative entries are skipped, so that the current folder never supplies
// a program. Fails with the operating-system error text of ENOENT when none is found.
Result<std::filesystem::path> find_program(std::string_view name);

struct SpawnOptions {
    std::filesystem::path program;       // an absolute path; no search, no shell
    std::vector<std::string> arguments;  // after the program's own name, passed as they are
};

// A started child process. It inherits the standard streams and the environment, nothing
// else: every other descriptor is closed before the program runs, and signal dispositions
// and the signal mask start at their defaults.
//
// Whoever owns it waits for it; one that goes unwaited is killed and reaped, so no zombie is
// left behind either way.
class ChildProcess {
  public:
    // Fails with the operating-system error text when the program cannot be started (also
    // when it is missing or not executable); nothing runs then.
    static Result<ChildProcess> spawn(SpawnOptions const& options);

    ChildProcess(ChildProcess&& other) noexcept : m_pid(other.m_pid) { other.m_pid = -1; }
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }

    // Gives the process up, neither waiting for it nor killing it. Once it ends it stays a
    // zombie until this program ends; only for when no one can wait for it.
    pid_t release() && {
        auto const pid = m_pid;
        m_pid = -1;
        return pid;
    }

    // Waits without a time limit until the process ends and reaps it. Returns its exit code,
    // or 128 plus the signal that ended it.
    Result<int> wait();

  private:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    pid_t m_pid;  // -1 once reaped
};

}  // namespace tamsel::platform
