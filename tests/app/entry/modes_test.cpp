// The program's modes, run from the real executable as a caller would start it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/skip_outside_ci.h"
namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int exit_code = -1;
    std::string error_output;
    std::string output;
};

class ProgramModes : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tamsel-modes-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Runs the program with `arguments` (already quoted for the shell) after `environment`
    // assignments, with no display unless the command provides one.
    ProgramRun run(std::string const& arguments, std::string const& environment = "",
                   std::string const& wrapper = "") {
        auto errors = m_root / "stderr";
        auto output = m_root / "stdout";
        std::string command =
            "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=" + (m_root / "roaming").string() +
            " XDG_CACHE_HOME=" + (m_root / "local").string() + " GSETTINGS_BACKEND=memory " +
            environment + " " + wrapper + " " + program() + " " + arguments + " </dev/null >" +
            output.string() + " 2>" + errors.string();
        int status = std::system(command.c_str());
        ProgramRun result;
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(errors);
        std::ostringstream text;
        text << in.rdbuf();
        result.error_output = text.str();
        std::ifstream out(output);
        std::ostringstream printed;
        printed << out.rdbuf();
        result.output = printed.str();
        return result;
    }
    static std::string program() { return std::string(TAMSEL_BINARY_DIR) + "/app/orvelle-tamsel"; }

    fs::path m_root;
};

TEST_F(ProgramModes, TheToolModesAnswerWithTheirUsageAndExitCodes) {
    struct Case {
        std::string arguments;
        char const* error_output;
    };
    Case const cases[] = {
        {"--library-index", "Usage: --library-index <data-folder> <source-folder>\n"},
        {"--library-index data", "Usage: --library-index <data-folder> <source-folder>\n"},
        {"--library-index data source extra",
         "Usage: --library-index <data-folder> <source-folder>\n"},
        {("--library-index " + (m_root / "data").string() + " " +
          (m_root / "missing-source").string()),
         "Library folder is unavailable: No such file or directory (os error 2)\n"},
        // Standard input is the null device: an empty request.
        {"--document-reader", "Could not read: EOF while parsing a value at line 1 column 0\n"},
        {"--document-reader --library-index",
         "Could not read: EOF while parsing a value at line 1 column 0\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto result = run(c.arguments);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.error_output, c.error_output);
    }
}

TEST_F(ProgramModes, TheLibraryIndexerPrintsOnlyTheDocumentList) {
    auto const source = m_root / "source";
    fs::create_directories(source / "sub");
    std::ofstream(source / "notes.txt") << "John 3:16";
    std::ofstream(source / "sub" / "table.xyz") << "x";
    auto const pdf = "/usr/share/bibledit/sources/hebrewlexicon/HebrewLexicon.pdf";
    if (fs::exists(pdf))
        fs::copy_file(pdf, source / "sub" / "lexicon.pdf");
    auto const data = m_root / "data";
    auto const result = run("--library-index " + data.string() + " " + source.string());
    EXPECT_EQ(result.exit_code, 0) << result.error_output;
    EXPECT_EQ(result.error_output, "");
    std::string const expected_start =
        "[{\"path\":\"" + source.string() + "/notes.txt\",\"status\":\"Ready\",\"pages\":1},";
    EXPECT_TRUE(result.output.starts_with(expected_start)) << result.output;
    EXPECT_TRUE(result.output.ends_with(
        "{\"path\":\"" + source.string() +
        "/sub/table.xyz\",\"status\":\"Could not read: Not supported or excluded file kind: "
        "xyz\",\"pages\":0}]"))
        << result.output;
    if (fs::exists(pdf)) {
        EXPECT_NE(result.output.find("/sub/lexicon.pdf\",\"status\":\"Ready\""), std::string::npos);
    }

    // A second run finds the same documents; a source inside the data folder is refused.
    EXPECT_EQ(run("--library-index " + data.string() + " " + source.string()).output,
              result.output);
    auto const inside = run("--library-index " + data.string() + " " + data.string());
    EXPECT_EQ(inside.exit_code, 1);
    EXPECT_EQ(inside.error_output, "Library sources must be outside the program data folder\n");
    EXPECT_EQ(inside.output, "");
}

TEST_F(ProgramModes, TheDesktopProgramIndexesItsStoredFoldersInTheBackground) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v sqlite3 >/dev/null") != 0) {
        SKIP_OUTSIDE_CI("xvfb-run (package xvfb) or sqlite3 is not installed");
    }
    auto const source = m_root / "source";
    fs::create_directories(source);
    std::ofstream(source / "ruth.txt") << "Ruth 1:16 whither thou goest";
    auto const data = m_root / "data";
    // The indexer stores the source as the only library folder; its rows are dropped, so
    // only the desktop program's own check thread can bring them back.
    ASSERT_EQ(run("--library-index " + data.string() + " " + source.string()).exit_code, 0);
    auto const database = (data / "library.sqlite").string();
    ASSERT_EQ(std::system(("sqlite3 " + database + " 'DELETE FROM documents'").c_str()), 0);

    std::string const command =
        "env -u DISPLAY -u WAYLAND_DISPLAY TAMSEL_DATA_DIR=" + data.string() +
        " XDG_DATA_HOME=" + (m_root / "roaming").string() +
        " XDG_CACHE_HOME=" + (m_root / "local").string() +
        " GSETTINGS_BACKEND=memory xvfb-run -a -n " + std::to_string(100 + (::getpid() + 7) % 800) +
        " " + program() + " >/dev/null 2>&1";
    pid_t const desktop = ::fork();
    if (desktop == 0) {
        ::setsid();  // one group for xvfb-run, Xvfb and the program, killed together below
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string status;
    for (int attempt = 0; attempt < 300 && status != "Ready"; ++attempt) {
        ::usleep(50000);
        auto const query = "sqlite3 " + database +
                           " \"SELECT status FROM documents WHERE path LIKE '%ruth.txt'\" > " +
                           (m_root / "status").string() + " 2>/dev/null";
        if (std::system(query.c_str()) == 0) {
            std::ifstream in(m_root / "status");
            std::getline(in, status);
        }
    }
    ::kill(-desktop, SIGKILL);
    ::waitpid(desktop, nullptr, 0);
    EXPECT_EQ(status, "Ready");
}

TEST_F(ProgramModes, AnythingElseStartsTheDesktopProgram) {
    // Without a display the desktop start fails, which shows that it was the one chosen.
    for (auto arguments : {"", "--LIBRARY-INDEX a b", "--library-index=a", "notes.txt"}) {
        SCOPED_TRACE(arguments);
        auto result = run(arguments);
        EXPECT_EQ(result.exit_code, 101);
        EXPECT_TRUE(result.error_output.starts_with("Could not start Orvelle Tamsel: "))
            << result.error_output;
    }
}

TEST_F(ProgramModes, AStartThatCannotCreateItsDataFolderEndsWithStatus101) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        SKIP_OUTSIDE_CI("xvfb-run (package xvfb) is not installed");
    }
    std::ofstream(m_root / "plain-file") << "x";
    auto result = run("",
                      "TAMSEL_DATA_DIR=" + (m_root / "plain-file" / "data").string() +
                          " WEBKIT_DISABLE_COMPOSITING_MODE=1",
                      // Start the display search at a number of this run's own: concurrent
                      // xvfb-run calls that all start at 99 can take the same display.
                      "xvfb-run -a -n " + std::to_string(100 + ::getpid() % 800));
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_NE(
        result.error_output.find("Could not start Orvelle Tamsel: Not a directory (os error 20)\n"),
        std::string::npos)
        << result.error_output;
    EXPECT_FALSE(fs::exists(m_root / "roaming" / "OrvelleTamsel" / "settings.json"));
}

}  // namespace
}  // namespace tamsel::testing
