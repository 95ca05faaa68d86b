#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/file_descriptor.h"

namespace tamsel::platform {

// What an outside program is started with. Nothing is inherited but what is named here: the
// environment is exactly `environment`, and every descriptor besides the three standard
// streams is closed.
struct SessionSpawnOptions {
    std::filesystem::path program;         // absolute; no search, no shell
    std::vector<std::string> arguments;    // after the program's own name, passed as they are
    std::vector<std::string> environment;  // "NAME=value" texts; empty for none at all
    std::optional<std::filesystem::path> working_folder;  // else ours
};

// An outside program in a session of its own, its standard input and output pipes to us and
// its standard error on the null device. Signal dispositions and the mask start at their
// defaults. Ending it, or dropping it, kills its whole process group, so the helpers it
// started go with it, and reaps it.
class SessionProcess {
  public:
    // Fails with the operating-system error text (also when the program is missing or not
    // executable); nothing runs then.
    static Result<SessionProcess> spawn(SessionSpawnOptions const& options);

    SessionProcess(SessionProcess&& other) noexcept
        : m_pid(other.m_pid),
          m_input(std::move(other.m_input)),
          m_output(std::move(other.m_output)) {
        other.m_pid = -1;
    }
    SessionProcess& operator=(SessionProcess&&) = delete;
    SessionProcess(SessionProcess const&) = delete;
    SessionProcess& operator=(SessionProcess const&) = delete;
    ~SessionProcess();

    pid_t pid() const { return m_pid; }

    // The write end of the program's standard input and the read end of its standard output,
    // both blocking and close-on-exec. Taking one hands it over; a second take gives none.
    FileDescriptor take_input() { return std::move(m_input); }
    FileDescriptor take_output() { return std::move(m_output); }

    // The exit code once the program has ended (128 plus the signal that ended it), else
    // nothing; never waits. Once it has ended its group is killed and it is reaped. The
    // error is the operating-system error text.
    Result<std::optional<int>> poll();

    // Kills the process group and reaps the program; errors are ignored.
    void stop();

  private:
    SessionProcess(pid_t pid, FileDescriptor input, FileDescriptor output)
        : m_pid(pid), m_input(std::move(input)), m_output(std::move(output)) {}
    pid_t m_pid;  // -1 once reaped; also the session's and the group's id
    FileDescriptor m_input;
    FileDescriptor m_output;
};

}  // namespace tamsel::platform
