#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/process_group.h"

namespace tamsel::platform {

// What a guarded child is started with. The program runs in a process group of its own,
// with its data segment capped, no core files, and the parent-death signal set, so that it
// never outlives the process that started it.
struct LimitedSpawnOptions {
    std::filesystem::path program;       // absolute; "/proc/self/exe" for our own executable
    std::vector<std::string> arguments;  // after the program's own name
    int standard_output = -1;            // descriptors the child gets as 1 and 2
    int standard_error = -1;
    std::uint64_t data_limit = 0;  // RLIMIT_DATA in bytes; 0 leaves it as inherited
};

// The step of a start that failed: the guard steps run in the child between fork and exec,
// and report their failure through a close-on-exec status pipe.
enum class StartStep {
    Prepare,      // pipes or fork in the parent
    Group,        // a process group of its own
    Limits,       // RLIMIT_DATA and RLIMIT_CORE
    ParentDeath,  // PR_SET_PDEATHSIG, or the parent ended before it was set
    Exec,
};
struct StartFailure {
    StartStep step;
    int error;  // errno
};

// How a run is watched. The child shows progress by changing the modification time of
// `progress_file`; one that shows none for `no_progress_limit` (counted afresh once its input
// is taken in full) is stopped. The wait wakes at least every `poll_interval`.
struct Watchdog {
    std::filesystem::path progress_file;
    std::chrono::milliseconds no_progress_limit;
    std::chrono::milliseconds poll_interval;
};

// A child started with limits, its standard input a pipe that the parent writes. Dropping it
// kills the child's whole process group and reaps the child, so nothing it started and no
// zombie outlives it.
class LimitedProcess {
  public:
    static std::expected<LimitedProcess, StartFailure> spawn(LimitedSpawnOptions const& options);

    LimitedProcess(LimitedProcess&& other) noexcept
        : m_pid(other.m_pid), m_input(other.m_input), m_ended(other.m_ended) {
        other.m_pid = -1;
        other.m_input = -1;
        other.m_ended = -1;
    }
    LimitedProcess& operator=(LimitedProcess&&) = delete;
    LimitedProcess(LimitedProcess const&) = delete;
    LimitedProcess& operator=(LimitedProcess const&) = delete;
    ~LimitedProcess();

    pid_t pid() const { return m_pid; }

    // The write end of the child's standard input, non-blocking; -1 once closed.
    int input() const { return m_input; }
    void close_input();

    // A descriptor that polls readable (POLLIN) once the child has ended, so that a caller
    // can sleep until then or until its own time is up; -1 when the system has none (before
    // Linux 5.3), and then the caller sleeps its time out. Owned by the process.
    int ended_descriptor() const { return m_ended; }

    // Whether the child has ended, without waiting; once it has, it is reaped and its group
    // killed. The error is the operating-system error text.
    Result<std::optional<ExitStatus>> poll();

    // Kills the process group and reaps the child; errors are ignored.
    void stop();

    // Writes `input` to the child's standard input as the pipe takes it, so that a child that
    // never reads still meets the watchdog, closes the input once all is written, and waits
    // for the child to end. Returns how it ended, or nothing when the watchdog stopped it.
    // A reader that has gone is the error EPIPE for this run, not a signal that ends the
    // program: SIGPIPE is ignored from the first call on. Other errors are the
    // operating-system error text of the failed write or wait.
    Result<std::optional<ExitStatus>> run_watched(std::string_view input, Watchdog const& watchdog);

  private:
    LimitedProcess(pid_t pid, int input, int ended) : m_pid(pid), m_input(input), m_ended(ended) {}
    pid_t m_pid;  // -1 once reaped; also the process group's id
    int m_input;
    int m_ended;  // the child's process descriptor, or -1
};

// The short name of a signal with its "SIG" prefix ("SIGSEGV"), or "signal N" for a number
// the system does not name.
std::string signal_name(int signal);

// Keeps the reader child away from new processes: a system-call filter that refuses fork,
// vfork, execve, execveat and clone without CLONE_THREAD with EPERM, and clone3 with ENOSYS
// (so the C library falls back to clone for threads). It binds root too, unlike
// RLIMIT_NPROC, and cannot be lifted for the rest of the process's life.
Result<void> forbid_new_processes();

// What the reader child may still do once it has its request: read anything the user can,
// and write only inside its own folders. `confine_reader` makes that so for the rest of the
// process's life, before any document is opened:
// - resource limits (hard and soft alike): CPU time, address space, open files and the size
//   of any file it writes, beside the data limit its parent set;
// - the file system through Landlock: opening for writing, truncating, creating, linking,
//   renaming and removing are refused outside `writable_folders` (each made first when it is
//   missing); reading is left alone. On a kernel without Landlock this part is skipped and
//   `Confined::files` says so;
// - a system-call filter: no socket can be made, connected, bound, listened on or accepted
//   (the descriptors it was given keep working), and no io_uring, whose requests would pass
//   by the filter.
struct ReaderConfinement {
    std::vector<std::filesystem::path> writable_folders;
    std::uint64_t cpu_seconds = 0;
    std::uint64_t address_space = 0;  // bytes
    std::uint64_t open_files = 0;
    std::uint64_t file_size = 0;  // bytes
};
struct Confined {
    bool files = false;  // the Landlock rules are in force
};
Result<Confined> confine_reader(ReaderConfinement const& confinement);

// Lets the process keep up to `bytes` of freed memory at the top of its heap instead of
// handing it back to the system as soon as it is free. A reader child frees and takes again a
// few megabytes for every page it reads; each time they came back from the system as fresh
// pages, faulted in one by one, which cost it a quarter of its time. A short-lived child loses
// nothing by keeping them. The limits stay as they are; memory kept counts against the data
// limit as it did while in use, so a child near its limit has up to `bytes` less room.
void keep_freed_memory(std::size_t bytes);

}  // namespace tamsel::platform
