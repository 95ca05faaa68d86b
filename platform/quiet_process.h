#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/limited_process.h"

namespace tamsel::platform {

// What a quiet child is started with: a program that must not talk to anyone. It reads from
// and writes to the null device, and its standard error goes to an unnamed temporary file
// (O_TMPFILE) in `error_folder`, which nobody reads and which vanishes when it is closed.
struct QuietSpawnOptions {
    std::filesystem::path program;       // absolute; no search, no shell
    std::vector<std::string> arguments;  // after the program's own name, passed as they are
    std::filesystem::path error_folder;
};

// The step of a start that failed; the error is the operating-system error text.
enum class QuietStartStep {
    ErrorFile,  // the unnamed temporary file could not be made
    Start,      // the program could not be started
};
struct QuietStartFailure {
    QuietStartStep step;
    Error error;
};

// A child started with posix_spawn in a process group of its own, with default signal
// dispositions and mask and no descriptor of ours but its three streams. It owns the error
// file. Dropping it kills the whole group and reaps the child, so neither the program nor
// anything it started outlives it, and no zombie is left.
class QuietProcess {
  public:
    static std::expected<QuietProcess, QuietStartFailure> spawn(QuietSpawnOptions const& options);

    QuietProcess(QuietProcess&& other) noexcept
        : m_pid(other.m_pid), m_error_file(other.m_error_file) {
        other.m_pid = -1;
        other.m_error_file = -1;
    }
    QuietProcess& operator=(QuietProcess&&) = delete;
    QuietProcess(QuietProcess const&) = delete;
    QuietProcess& operator=(QuietProcess const&) = delete;
    ~QuietProcess();

    pid_t pid() const { return m_pid; }

    // Whether the child has ended, without waiting. Once it has, what it left running in its
    // group is killed and the child reaped. The error is the operating-system error text.
    Result<std::optional<ExitStatus>> poll();

    // Kills the process group and reaps the child; errors are ignored.
    void stop();

  private:
    QuietProcess(pid_t pid, int error_file) : m_pid(pid), m_error_file(error_file) {}
    pid_t m_pid;  // -1 once reaped; also the process group's id
    int m_error_file;
};

}  // namespace tamsel::platform
