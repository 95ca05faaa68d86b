/*
 * Checks the filter that forbids new processes and the errors of a failed LimitedProcess start.
 * Each forbidden attempt runs in a forked child that first installs the filter, then tries one way
 * of starting a process and reports through its exit code. The test process itself stays
 * unfiltered and can go on forking for the next case.
 */
#include "platform/limited_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace tamsel::platform {
namespace {

// Runs `body` in a forked process and returns its exit code, so that the filter binds only
// that process.
template <typename Body>
int in_child(Body body) {
    pid_t const pid = ::fork();
    // _exit leaves without running the exit handlers or flushing the output buffers that the child
    // inherited from the test program.
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 100 plus its number, for example 111 for SIGSEGV (11), so a
    // crash can't pass for the 0 of success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ForbidNewProcesses, RefusesForkAndExecButKeepsThreads) {
    struct Case {
        char const* name;
        int (*attempt)();  // 0 when refused as wanted
    };
    Case const cases[] = {
        {"fork", [] { return ::fork() < 0 && errno == EPERM ? 0 : 1; }},
        {"vfork through posix_spawn",
         [] {
             pid_t pid;
             char const* argv[] = {"/bin/true", nullptr};
             int const error = ::posix_spawn(&pid, "/bin/true", nullptr, nullptr,
                                             const_cast<char**>(argv), environ);
             return error != 0 ? 0 : 1;
         }},
        {"execve",
         [] {
             char const* argv[] = {"/bin/true", nullptr};
             ::execve("/bin/true", const_cast<char**>(argv), environ);
             return errno == EPERM ? 0 : 1;
         }},
        {"system", [] { return std::system("true") != 0 ? 0 : 1; }},
        {"a thread",
         [] {
             int value = 0;
             // Threads on Linux are also started through the clone family of calls, so the filter
             // has to tell them from new processes.
             std::thread([&] { value = 1; }).join();
             return value == 1 ? 0 : 1;
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_child([&] {
                      // The code 50 tells a filter that could not be installed from an attempt
                      // that was not refused, which gives 1.
                      if (!forbid_new_processes())
                          return 50;
                      return c.attempt();
                  }),
                  0);
    }
}

TEST(LimitedProcess, ReportsAFailedStartAndNamesSignals) {
    auto const missing = LimitedProcess::spawn({.program = "/nonexistent/program",
                                                .arguments = {},
                                                .standard_output = 1,
                                                .standard_error = 2});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().step, StartStep::Exec);
    EXPECT_EQ(missing.error().error, ENOENT);
    EXPECT_EQ(signal_name(SIGSEGV), "SIGSEGV");
    EXPECT_EQ(signal_name(SIGKILL), "SIGKILL");
    int status = 0;
    // With WNOHANG, 0 would mean a child still running and a positive number one not yet reaped.
    // The -1 shows that the failed start left no child behind.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

}  // namespace
}  // namespace tamsel::platform
