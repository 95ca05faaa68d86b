#include "platform/limited_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/landlock.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/file_descriptor.h"
#include "platform/process_group.h"
#include "platform/spawn.h"

extern char** environ;

namespace tamsel::platform {

namespace {

// Closes a descriptor pair of a pipe on every path out of the spawn.
struct PipeEnds {
    int read = -1;
    int write = -1;
    ~PipeEnds() {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
    }
};

struct StatusRecord {
    int step;
    int error;
};

// Between fork and exec only async-signal-safe calls: the record goes out with one write.
[[noreturn]] void fail_in_child(int status_pipe, StartStep step, int error) {
    StatusRecord const record{static_cast<int>(step), error};
    ssize_t ignored = ::write(status_pipe, &record, sizeof record);
    (void)ignored;
    ::_exit(127);
}

// Makes `from` the child's descriptor `to`, open across exec.
bool place_descriptor(int from, int to) {
    if (from == to)
        return ::fcntl(to, F_SETFD, 0) == 0;
    return ::dup2(from, to) == to;
}

[[noreturn]] void run_child(LimitedSpawnOptions const& options, char* const* argv, pid_t parent,
                            int input, int status_pipe) {
    // Dispositions and the mask are inherited across exec; an ignored SIGPIPE would be too.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &default_action, nullptr);

    if (::setpgid(0, 0) != 0)
        fail_in_child(status_pipe, StartStep::Group, errno);

    if (options.data_limit != 0) {
        struct rlimit const data{options.data_limit, options.data_limit};
        if (::setrlimit(RLIMIT_DATA, &data) != 0)
            fail_in_child(status_pipe, StartStep::Limits, errno);
    }
    struct rlimit const no_core{0, 0};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0)
        fail_in_child(status_pipe, StartStep::Limits, errno);

    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail_in_child(status_pipe, StartStep::ParentDeath, errno);
    // The parent may have ended before the signal was armed.
    if (::getppid() != parent)
        fail_in_child(status_pipe, StartStep::ParentDeath, ESRCH);

    if (!place_descriptor(input, STDIN_FILENO) ||
        !place_descriptor(options.standard_output, STDOUT_FILENO) ||
        !place_descriptor(options.standard_error, STDERR_FILENO))
        fail_in_child(status_pipe, StartStep::Exec, errno);
    // Every other descriptor closes on exec; the status pipe stays open until then.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
        fail_in_child(status_pipe, StartStep::Exec, errno);

    ::execve(options.program.c_str(), argv, environ);
    fail_in_child(status_pipe, StartStep::Exec, errno);
}

}  // namespace

std::expected<LimitedProcess, StartFailure> LimitedProcess::spawn(
    LimitedSpawnOptions const& options) {
    // Everything the child needs is made before the fork.
    auto const argv = argument_vector(options.program, options.arguments);

    PipeEnds input, status;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(StartFailure{StartStep::Prepare, errno});
    input.read = ends[0];
    input.write = ends[1];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(StartFailure{StartStep::Prepare, errno});
    status.read = ends[0];
    status.write = ends[1];

    pid_t const parent = ::getpid();
    pid_t const pid = ::fork();
    if (pid < 0)
        return std::unexpected(StartFailure{StartStep::Prepare, errno});
    if (pid == 0)
        run_child(options, argv.data(), parent, input.read, status.write);

    // Set here as well, so the group exists whichever of the two runs first.
    ::setpgid(pid, pid);
    ::close(status.write);
    status.write = -1;
    ::close(input.read);
    input.read = -1;

    StatusRecord record{};
    ssize_t got;
    do {
        got = ::read(status.read, &record, sizeof record);
    } while (got < 0 && errno == EINTR);
    if (got != 0) {
        LimitedProcess failed(pid, -1, -1);
        failed.stop();
        if (got != static_cast<ssize_t>(sizeof record))
            return std::unexpected(StartFailure{StartStep::Exec, got < 0 ? errno : EIO});
        return std::unexpected(StartFailure{static_cast<StartStep>(record.step), record.error});
    }

    int const flags = ::fcntl(input.write, F_GETFL);
    ::fcntl(input.write, F_SETFL, flags | O_NONBLOCK);
    // The child is ours and not yet reaped, so its id cannot have been reused.
    int const ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    LimitedProcess process(pid, input.write, ended);
    input.write = -1;
    return process;
}

LimitedProcess::~LimitedProcess() {
    close_input();
    stop();
    if (m_ended >= 0)
        ::close(m_ended);
}

void LimitedProcess::close_input() {
    if (m_input >= 0)
        ::close(m_input);
    m_input = -1;
}

Result<std::optional<ExitStatus>> LimitedProcess::poll() {
    return poll_group(m_pid);
}

void LimitedProcess::stop() {
    stop_group(m_pid);
}

namespace {

struct Timestamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(Timestamp const&) const = default;
};

Timestamp modification_time(std::filesystem::path const& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return {};  // not written yet: the epoch
    return {status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

void ignore_broken_pipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

Result<std::optional<ExitStatus>> LimitedProcess::run_watched(std::string_view input,
                                                              Watchdog const& watchdog) {
    ignore_broken_pipes();
    auto last_change = std::chrono::steady_clock::now();
    Timestamp last_seen;
    std::size_t written = 0;
    while (true) {
        if (m_input >= 0 && written < input.size())
            written += TRY(write_available(m_input, input.substr(written)));
        if (m_input >= 0 && written == input.size()) {
            close_input();
            last_change = std::chrono::steady_clock::now();
        }

        if (auto ended = TRY(poll()))
            return ended;
        auto const seen = modification_time(watchdog.progress_file);
        auto const now = std::chrono::steady_clock::now();
        if (!(seen == last_seen)) {
            last_seen = seen;
            last_change = now;
        }
        if (now - last_change > watchdog.no_progress_limit) {
            stop();
            return std::optional<ExitStatus>{};
        }
        // One poll interval, or less: the wait ends as soon as the child does (or the pipe
        // takes more of the input), so its reply is not left waiting for the next tick.
        struct pollfd wait_for[2];
        nfds_t count = 0;
        if (m_input >= 0)
            wait_for[count++] = {m_input, POLLOUT, 0};
        if (m_ended >= 0)
            wait_for[count++] = {m_ended, POLLIN, 0};
        if (count > 0)
            ::poll(wait_for, count, static_cast<int>(watchdog.poll_interval.count()));
        else
            std::this_thread::sleep_for(watchdog.poll_interval);
    }
}

namespace {

// Loads a system-call filter that allows every call but those `add_rules` adds (it returns
// libseccomp's code). A loaded filter binds the process and its threads for good.
template <typename AddRules>
Result<void> load_filter(AddRules add_rules) {
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        return failure("Could not make the system-call filter");
    struct Release {
        scmp_filter_ctx filter;
        ~Release() { ::seccomp_release(filter); }
    } release{filter};
    int code = add_rules(filter);
    if (code == 0)
        code = ::seccomp_load(filter);
    if (code != 0)
        return failure(os_error(-code).with_context("Could not load the system-call filter"));
    return {};
}

// Lowers a limit, soft and hard alike; one that is already lower stays.
Result<void> lower_limit(int resource, std::uint64_t value) {
    if (value == 0)
        return {};
    struct rlimit current {};
    if (::getrlimit(resource, &current) != 0)
        return failure(os_error(errno));
    rlim_t const wanted = static_cast<rlim_t>(value);
    rlim_t const hard =
        current.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, current.rlim_max);
    struct rlimit const lowered{hard, hard};
    if (::setrlimit(resource, &lowered) != 0)
        return failure(os_error(errno));
    return {};
}

// The access rights of Landlock that change the file system. Reading is not among them, so
// it stays as the user's rights allow. Truncation became a right of its own in version 3,
// after the system headers of Debian 12 were made.
constexpr std::uint64_t landlock_truncate = 1ULL << 14;
std::uint64_t landlock_write_rights(long version) {
    std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                           LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                           LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                           LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (version >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (version >= 3)
        rights |= landlock_truncate;
    return rights;
}

struct Descriptor {
    int value = -1;
    ~Descriptor() {
        if (value >= 0)
            ::close(value);
    }
};

// False when the kernel has no Landlock; an error when it has and the rules fail.
Result<bool> restrict_writes_to(std::vector<std::filesystem::path> const& folders) {
    long const version =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version < 1)
        return false;
    std::uint64_t const rights = landlock_write_rights(version);
    struct landlock_ruleset_attr const attributes{.handled_access_fs = rights};
    Descriptor ruleset{static_cast<int>(
        ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0))};
    if (ruleset.value < 0)
        return failure(os_error(errno).with_context("Could not make the file-system rules"));
    for (auto const& folder : folders) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return failure(os_error(error.value()).with_context(folder.string()));
        Descriptor beneath{::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
        if (beneath.value < 0)
            return failure(os_error(errno).with_context(folder.string()));
        struct landlock_path_beneath_attr const rule{.allowed_access = rights,
                                                     .parent_fd = beneath.value};
        if (::syscall(SYS_landlock_add_rule, ruleset.value, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) !=
            0)
            return failure(os_error(errno).with_context(folder.string()));
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_landlock_restrict_self, ruleset.value, 0) != 0)
        return failure(os_error(errno).with_context("Could not apply the file-system rules"));
    return true;
}

Result<void> forbid_sockets() {
    return load_filter([](scmp_filter_ctx filter) {
        int code = 0;
        for (int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
                         SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4)})
            if (code == 0)
                code = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), call, 0);
        for (int call :
             {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)})
            if (code == 0)
                code = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0);
        return code;
    });
}

}  // namespace

Result<Confined> confine_reader(ReaderConfinement const& confinement) {
    TRY(lower_limit(RLIMIT_CPU, confinement.cpu_seconds));
    TRY(lower_limit(RLIMIT_AS, confinement.address_space));
    TRY(lower_limit(RLIMIT_NOFILE, confinement.open_files));
    TRY(lower_limit(RLIMIT_FSIZE, confinement.file_size));
    Confined confined;
    confined.files = TRY(restrict_writes_to(confinement.writable_folders));
    TRY(forbid_sockets());
    return confined;
}

void keep_freed_memory(std::size_t bytes) {
    // A setting the allocator refuses leaves it as it was, which costs only time.
    (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)));
}

std::string signal_name(int signal) {
    if (char const* name = ::sigabbrev_np(signal))
        return std::string("SIG") + name;
    return "signal " + std::to_string(signal);
}

Result<void> forbid_new_processes() {
    return load_filter([](scmp_filter_ctx filter) {
        int code = 0;
        for (int call : {SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(execveat)})
            if (code == 0)
                code = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0);
        if (code == 0)
            code = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                      SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
        if (code == 0)
            code = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
        return code;
    });
}

}  // namespace tamsel::platform
