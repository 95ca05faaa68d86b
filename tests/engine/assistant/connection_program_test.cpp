/*
 * Runs small shell scripts through run_connection_program and checks what reaches them, what comes
 * back and that no process outlives the run. The fixture writes each script into a scratch tree
 * and builds a command whose environment names a record folder. Scripts report through files in
 * that folder or through standard output, and the test reads both after the call returns. A test
 * whose script writes to the record folder must create it first, because the shell does not create
 * missing folders for a redirection.
 */
#include "engine/assistant/connection_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/engine/assistant/process_watch.h"
#include "tests/engine/assistant/scratch_tree.h"

namespace tamsel::assistant {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tamsel::testing::all_ended;
using tamsel::testing::read_text;
using tamsel::testing::ScratchTree;

class ConnectionProgram : public ::testing::Test {
  protected:
    // A shell script stand-in for an outside program.
    fs::path script(std::string const& name, std::string const& body) {
        // Loops pass the same name again, so each round runs the body written last.
        auto file = scratch.write("bin/" + name, "#!/bin/sh\n" + body);
        ::chmod(file.c_str(), 0755);
        return file;
    }
    // RECORD is the whole environment, without PATH, so the scripts rely on the shell's default
    // search path to find cat, tr and sleep.
    ProgramCommand command(fs::path const& program) {
        return {.program = program,
                .arguments = {},
                .environment = {{"RECORD", (scratch / "record").string()}},
                .working_folder = std::nullopt};
    }

    ScratchTree scratch;
};

TEST_F(ConnectionProgram, PassesExactlyTheArgumentsEnvironmentFolderAndInput) {
    scratch.folder("record");
    auto work = scratch.folder("work");
    // The shell's $$ is its own process id, so /proc/$$/environ shows the environment it was
    // started with. Entries there end in a zero byte, which tr turns into a newline, hence the
    // newline after the last expected entry. The line on the error stream must not show up in the
    // reply.
    auto program = script(
        "recorder", R"(for argument in "$@"; do printf '[%s]' "$argument"; done > "$RECORD/argv"
tr '\0' '\n' < /proc/$$/environ > "$RECORD/environment"
pwd > "$RECORD/folder"
ls /proc/$$/fd/77 > "$RECORD/descriptor" 2>/dev/null
cat > "$RECORD/input"
echo 'noise on the error stream' >&2
printf 'the reply'
)");
    auto run = command(program);
    // Empty arguments would vanish and $HOME would be expanded if a shell stood between us and the
    // program.
    run.arguments = {"--print", "", "two words", "", "$HOME"};
    run.environment.emplace_back("LANG", "C.UTF-8");
    run.working_folder = work;
    ::setenv("TAMSEL_NOT_FOR_THE_PROGRAM", "secret", 1);
    // A descriptor of ours without close-on-exec, as libraries leave them.
    int const opened = ::open("/dev/null", O_RDONLY);
    // dup2 leaves close-on-exec off on the copy, and the fixed number lets the script look for it
    // by name.
    ASSERT_EQ(::dup2(opened, 77), 77);
    ::close(opened);
    auto reply = run_connection_program(run, "question\nwith lines");
    ::close(77);
    ::unsetenv("TAMSEL_NOT_FOR_THE_PROGRAM");

    ASSERT_TRUE(reply) << reply.error().render();
    EXPECT_EQ(*reply, "the reply");
    EXPECT_EQ(read_text(scratch / "record/argv"), "[--print][][two words][][$HOME]");
    // The comparison is exact, so it also proves that our own variable was not inherited.
    EXPECT_EQ(read_text(scratch / "record/environment"),
              "RECORD=" + (scratch / "record").string() + "\nLANG=C.UTF-8\n");
    EXPECT_EQ(read_text(scratch / "record/folder"), work.string() + "\n");
    EXPECT_EQ(read_text(scratch / "record/input"), "question\nwith lines");
    // ls names the descriptor on its standard output only if the program inherited it.
    EXPECT_EQ(read_text(scratch / "record/descriptor"), "");
}

TEST_F(ConnectionProgram, JudgesTheExitCodeThenTheTextThenTheSize) {
    struct Case {
        char const* name;
        std::string body;
        Result<std::string> wanted;
    };
    // A bad exit outranks everything: the endless loop is over the limit too, but it cannot end
    // with 0 by itself, so it counts as no answer. The limit is inclusive, 1000000 bytes pass and
    // 1000001 do not. In the last row the bytes are not valid UTF-8 either, yet the size is what
    // gets reported.
    Case const cases[] = {
        {"empty input", "cat >/dev/null\nprintf 'ok'\n", std::string("ok")},
        {"reply then exit 1", "printf '{\"op\":\"catalog\"}'\nexit 1\n",
         failure(program_no_answer_text)},
        {"killed by a signal", "printf 'partial'\nkill -9 $$\n", failure(program_no_answer_text)},
        {"invalid UTF-8", "printf 'caf\\351'\n", failure(program_output_not_text)},
        {"exactly the limit", "head -c 1000000 /dev/zero | tr '\\0' 'a'\n",
         std::string(1'000'000, 'a')},
        {"one byte over", "head -c 1000001 /dev/zero | tr '\\0' 'a'\n",
         failure(reply_too_large_text)},
        {"far over, cut inside a character", "while :; do printf '\\303\\251'; done 2>/dev/null\n",
         failure(program_no_answer_text)},
        {"over the limit and cut, exit 0",
         "head -c 3000001 /dev/zero | tr '\\0' '\\351' 2>/dev/null; exit 0\n",
         failure(reply_too_large_text)},
    };
    for (auto const& one : cases) {
        SCOPED_TRACE(one.name);
        auto reply = run_connection_program(command(script("program", one.body)), "");
        // Both sides become text, so a mismatch prints the error. An unexpected reply in a failing
        // case is shown as a short marker, since it may be a megabyte long.
        if (one.wanted)
            EXPECT_EQ(reply ? *reply : reply.error().render(), *one.wanted);
        else
            EXPECT_EQ(reply ? std::string("(a reply)") : reply.error().render(),
                      one.wanted.error().message());
    }
}

TEST_F(ConnectionProgram, WritingAndReadingDoNotWaitForEachOther) {
    // cat answers while it reads: an input much larger than a pipe's buffer only gets through
    // if our output side keeps reading meanwhile.
    std::string input;
    // Stays under the 1000000 bytes a reply may have, as the last line overshoots by a few bytes
    // only. Numbered lines make a lost or swapped piece visible.
    for (int line = 0; input.size() < 900'000; ++line)
        input += "line " + std::to_string(line) + "\n";
    auto reply = run_connection_program(command(script("echo", "exec cat\n")), input);
    ASSERT_TRUE(reply) << reply.error().render();
    EXPECT_EQ(*reply, input);
}

TEST_F(ConnectionProgram, AProgramThatLeavesItsInputUnreadIsNoFailure) {
    // Megabytes of input to a program that is gone at once: the writes meet a closed pipe,
    // which must end this run's writing only and not the whole program.
    auto program = script("hasty", "printf 'answered unread'\n");
    // Whether the script ends before or during the write depends on timing, so one round could
    // miss the case.
    for (int round = 0; round < 5; ++round) {
        auto reply = run_connection_program(command(program), std::string(4'000'000, 'q'));
        ASSERT_TRUE(reply) << reply.error().render();
        EXPECT_EQ(*reply, "answered unread");
    }
}

TEST_F(ConnectionProgram, AProgramPastTheLimitIsKilledWithEverythingItStarted) {
    scratch.folder("record");
    auto program = script("hang", R"(echo $$ > "$RECORD/pid"
sleep 1000 &
echo $! > "$RECORD/child"
wait
)");
    auto const start = std::chrono::steady_clock::now();
    // The script waits for a sleep of 1000 seconds, so only the limit can end this run. The bounds
    // below show that it ended neither early nor much later.
    auto reply = run_connection_program(command(program), "never read", 300ms);
    auto const took = std::chrono::steady_clock::now() - start;

    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().render(), program_timed_out_text);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(all_ended(scratch / "record/pid"));
    EXPECT_TRUE(all_ended(scratch / "record/child"));
}

TEST_F(ConnectionProgram, HelpersLeftBehindByAFinishedProgramAreEnded) {
    // One helper keeps our output pipe open, one lets it go; neither may hold the run up or
    // outlive it.
    struct Case {
        char const* name;
        char const* helper;
    };
    Case const cases[] = {
        {"holding the output", "sleep 1000 &\n"},
        {"detached from the output", "sleep 1000 </dev/null >/dev/null 2>&1 &\n"},
    };
    scratch.folder("record");
    for (auto const& one : cases) {
        SCOPED_TRACE(one.name);
        auto program = script("parent", std::string(one.helper) +
                                            "echo $! > \"$RECORD/grandchild\"\nprintf 'done'\n");
        auto const start = std::chrono::steady_clock::now();
        // With a limit of 20 seconds, ending within 5 shows that the program's own exit ended the
        // run and not the limit.
        auto reply = run_connection_program(command(program), "", 20s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(reply ? *reply : reply.error().render(), "done");
        EXPECT_TRUE(all_ended(scratch / "record/grandchild"));
    }
}

TEST_F(ConnectionProgram, AProgramThatCannotStartSaysWhy) {
    auto not_executable = scratch.write("bin/plain", "#!/bin/sh\nprintf 'no'\n");
    auto missing_folder = command(script("fine", "printf 'ok'\n"));
    missing_folder.working_folder = scratch / "no-such-folder";
    // Four ways to fail: no such file, no execute permission, a folder in place of a program, and
    // a good program with a missing working folder.
    for (auto const& run : {command(scratch / "bin/missing"), command(not_executable),
                            command(scratch.folder("bin/a-folder")), missing_folder}) {
        auto reply = run_connection_program(run, "input");
        ASSERT_FALSE(reply) << run.program;
        EXPECT_EQ(reply.error().message(), program_start_failed_text);
        // The message is the same for all four, so the reason has to be among the causes.
        EXPECT_FALSE(reply.error().causes().empty()) << reply.error().render();
    }
}

}  // namespace
}  // namespace tamsel::assistant
