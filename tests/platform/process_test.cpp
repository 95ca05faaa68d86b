/*
 * Checks program lookup in PATH and the life of a ChildProcess: its arguments, descriptors, exit
 * code, start errors and end. The tests write small shell scripts into a folder of their own and
 * start them for real, so what the child received is seen from its output file or its exit code.
 * TearDown puts PATH back, because it is changed for the whole process.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("tamsel-process-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        if (char const* path = std::getenv("PATH"))
            m_path = path;
    }
    void TearDown() override {
        ::setenv("PATH", m_path.c_str(), 1);
        fs::remove_all(m_root);
    }
    fs::path script(fs::path const& file, std::string const& body, bool executable = true) {
        fs::create_directories(file.parent_path());
        // The unnamed stream closes at the end of this statement. That matters because Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream(file) << "#!/bin/sh\n" << body;
        // This replaces the whole mode: the owner may do everything, or only read, in which case
        // execution is refused.
        fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read);
        return file;
    }
    static std::string read(fs::path const& file) {
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_root;
    std::string m_path;
};

TEST_F(ProcessTest, FindsProgramsOnlyInAbsoluteFoldersOfThePath) {
    auto wanted = script(m_root / "second" / "opener", "exit 0\n");
    script(m_root / "first" / "opener", "exit 0\n", false);       // not executable
    fs::create_directories(m_root / "opener-folder" / "opener");  // a folder
    script(m_root / "current" / "local", "exit 0\n");
    // The path set below starts with an empty entry, which by convention means the current folder,
    // followed by "." and "relative". None of them may lead to a match. The next two folders hold
    // an "opener" that can't be run, so the search must go on to "second".
    fs::current_path(m_root / "current");
    ::setenv("PATH",
             (":.:relative:" + (m_root / "first").string() + ":" +
              (m_root / "opener-folder").string() + ":" + (m_root / "second").string())
                 .c_str(),
             1);
    EXPECT_EQ(find_program("opener").value(), wanted);

    // The current folder holds an executable one, but the path names it only relatively.
    auto missing = find_program("local");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().render(), "No such file or directory (os error 2)");
    // Leaves the folder before TearDown deletes it, so that the process doesn't keep a current
    // folder that no longer exists.
    fs::current_path(fs::temp_directory_path());
}

TEST_F(ProcessTest, PassesArgumentsAsTheyAreAndReportsTheExitCode) {
    auto out = m_root / "arguments.txt";
    // The script prints a bar after each argument, so the boundaries show: the empty second
    // argument appears as two bars in a row. A shell between spawn and the script would have
    // expanded $(id) and the backquotes.
    auto program = script(m_root / "record", "for a in \"$@\"; do printf '%s|' \"$a\"; done > \"" +
                                                 out.string() + "\"\nexit 7\n");
    auto child = ChildProcess::spawn(
        {.program = program, .arguments = {"https://a b/?q=\"x\"&$(id)", "", "`two`"}});
    ASSERT_TRUE(child) << child.error().render();
    EXPECT_EQ(child->wait().value(), 7);
    EXPECT_EQ(read(out), "https://a b/?q=\"x\"&$(id)||`two`|");
}

TEST_F(ProcessTest, TheChildGetsNoDescriptorButTheStandardStreams) {
    int const leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    // Descriptors 0 to 2 are the standard streams, which the child does get, so a lower number
    // would prove nothing.
    ASSERT_GE(leaked, 3);
    auto readlink = find_program("readlink");
    ASSERT_TRUE(readlink);
    auto child = ChildProcess::spawn(
        {.program = *readlink, .arguments = {"/proc/self/fd/" + std::to_string(leaked)}});
    ASSERT_TRUE(child) << child.error().render();
    // /proc/self is readlink's own process here, and readlink exits with 1 when it can't read the
    // link.
    EXPECT_EQ(child->wait().value(), 1);  // the descriptor is not there
    ::close(leaked);
}

TEST_F(ProcessTest, AProgramThatCannotStartIsAnErrorAtOnce) {
    auto not_executable = script(m_root / "plain", "exit 0\n", false);
    struct Case {
        fs::path program;
        std::string error;
    };
    Case const cases[] = {
        {not_executable, "Permission denied (os error 13)"},
        {m_root / "missing", "No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.program.string());
        // The error must come from spawn itself, not later as an exit code from wait().
        auto child = ChildProcess::spawn({.program = c.program, .arguments = {}});
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().render(), c.error);
    }
}

TEST_F(ProcessTest, AnUnwaitedChildIsKilledAndReaped) {
    // Kept outside the block, because the child object is gone when the process is looked up.
    pid_t pid = -1;
    {
        auto child = ChildProcess::spawn({.program = "/bin/sleep", .arguments = {"30"}});
        ASSERT_TRUE(child) << child.error().render();
        pid = child->pid();
    }
    errno = 0;
    // ECHILD means that this process has no such child any more. A child merely killed but not
    // reaped would return its pid, and one still running would return 0.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace tamsel::platform
