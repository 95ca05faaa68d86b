/*
 * Checks QuietProcess from both ends: a start that fails names the step and the system's error,
 * and a start that succeeds is polled until the child's end is known. Both tests run tables of
 * cases against real programs, with the folder for the error file passed in at each start.
 */
#include "platform/quiet_process.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

namespace fs = std::filesystem;

// The step tells a caller whether its program or its folder is at fault.
TEST(QuietProcess, NamesTheStepThatFailed) {
    auto const folder = fs::temp_directory_path();
    struct Case {
        fs::path program;
        fs::path error_folder;
        QuietStartStep step;
        std::string message;
    };
    // Each case breaks one thing only. The first two pair a working program with a bad folder and
    // expect ErrorFile; the last two pair a good folder with a bad program and expect Start. A
    // folder given as the program yields "Permission denied", as execution of a directory does.
    Case const cases[] = {
        {"/bin/true", folder / "tamsel-no-such-folder", QuietStartStep::ErrorFile,
         "No such file or directory (os error 2)"},
        {"/bin/true", "/bin/true", QuietStartStep::ErrorFile, "Not a directory (os error 20)"},
        {"/no/such/program", folder, QuietStartStep::Start,
         "No such file or directory (os error 2)"},
        {folder, folder, QuietStartStep::Start, "Permission denied (os error 13)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.program.string() + " in " + c.error_folder.string());
        auto started = QuietProcess::spawn(
            {.program = c.program, .arguments = {}, .error_folder = c.error_folder});
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().step, c.step);
        EXPECT_EQ(started.error().error.render(), c.message);
    }
}

TEST(QuietProcess, ReportsHowTheChildEnded) {
    struct Case {
        char const* script;
        ExitStatus status;
    };
    // For a normal exit the code is the exit code; for a child ended by a signal it is the
    // signal's number. In the last case $$ is the shell's own id, so the shell kills itself.
    Case const cases[] = {
        {"exit 0", {false, 0}},
        {"exit 7", {false, 7}},
        {"kill -TERM $$", {true, SIGTERM}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        auto started = QuietProcess::spawn({.program = "/bin/sh",
                                            .arguments = {"-c", c.script},
                                            .error_folder = fs::temp_directory_path()});
        ASSERT_TRUE(started) << started.error().error.render();
        std::optional<ExitStatus> status;
        while (!status) {
            // A poll has three results: an error, an empty value while the child runs, or its
            // status. Only the empty value keeps the loop going.
            auto polled = started->poll();
            ASSERT_TRUE(polled) << polled.error().render();
            status = *polled;
            if (!status)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(status->signaled, c.status.signaled);
        EXPECT_EQ(status->code, c.status.code);
        EXPECT_FALSE(started->poll()) << "a reaped child is polled no more";
    }
}

}  // namespace
}  // namespace tamsel::platform
