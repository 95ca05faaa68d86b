/*
 * Fills a folder with files named after ended, unreaped and living processes, and checks that a
 * cleanup removes only those whose process has ended and whose prefix was asked for.
 */
#include "app/updates/stale_update_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/app/updates/update_test_folder.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;

// A child that has ended; reaped unless `reap` is false, which leaves it a zombie until the
// caller reaps it.
pid_t ended_child(bool reap) {
    // The child leaves through _exit, so it does not run exit handlers or flush buffers copied
    // from the test process.
    pid_t const pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    // WNOWAIT waits for the end but leaves the child to be reaped, so its process id stays taken.
    if (reap)
        ::waitpid(pid, nullptr, 0);
    else
        ::waitid(P_PID, pid, nullptr, WEXITED | WNOWAIT);
    return pid;
}

TEST(StaleUpdateFiles, OnlyFilesOfEndedProcessesGo) {
    auto const scratch = update_scratch();
    auto const dead = std::to_string(ended_child(true));
    pid_t const zombie = ended_child(false);
    auto const live = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    // A plus sign before the number is accepted. Names without a usable id stay: no digits, zero,
    // a number too large for a pid_t, or no dash after the id. A zombie still counts as a process,
    // so its file stays too.
    Case const cases[] = {
        {"package-" + dead + "-abc123.deb", true},
        {"package-+" + dead + "-abc123.deb", true},
        {"package-" + live + "-abc123.deb", false},
        {"package-" + std::to_string(zombie) + "-abc123.deb", false},
        {"package-abc.exe", false},
        {"package--x.exe", false},
        {"package-0-x.exe", false},
        {"package-99999999999-x.exe", false},
        {"package-" + dead + ".exe", false},
        {"other-" + dead + "-abc123.deb", false},
        {".orvelle-tamsel-update-" + dead + "-abc123", false},
    };
    for (auto const& c : cases)
        write_file(scratch.path() / c.name, "x");
    updates::remove_stale_update_files(scratch.path(), updates::package_prefix);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(scratch.path() / c.name), !c.removed);
    }
    ::waitpid(zombie, nullptr, 0);

    // The first cleanup left this file because of its prefix alone; its process has ended.
    updates::remove_stale_update_files(scratch.path(), updates::replacement_prefix);
    EXPECT_FALSE(fs::exists(scratch.path() / (".orvelle-tamsel-update-" + dead + "-abc123")));
    // A folder that is not there is no error.
    updates::remove_stale_update_files(scratch.path() / "missing", updates::package_prefix);
}

}  // namespace
}  // namespace tamsel::testing
