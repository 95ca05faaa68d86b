// The program's modes, run from the real executable as a caller would start it.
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
        std::string command =
            "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=" + (m_root / "roaming").string() +
            " XDG_CACHE_HOME=" + (m_root / "local").string() + " GSETTINGS_BACKEND=memory " +
            environment + " " + wrapper + " " + program() + " " + arguments +
            " </dev/null >/dev/null 2>" + errors.string();
        int status = std::system(command.c_str());
        ProgramRun result;
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(errors);
        std::ostringstream text;
        text << in.rdbuf();
        result.error_output = text.str();
        return result;
    }
    static std::string program() { return std::string(TAMSEL_BINARY_DIR) + "/app/orvelle-tamsel"; }

    fs::path m_root;
};

TEST_F(ProgramModes, TheToolModesAnswerWithTheirUsageAndExitCodes) {
    struct Case {
        char const* arguments;
        char const* error_output;
    };
    Case const cases[] = {
        {"--library-index", "Usage: --library-index <data-folder> <source-folder>\n"},
        {"--library-index data", "Usage: --library-index <data-folder> <source-folder>\n"},
        {"--library-index data source extra",
         "Usage: --library-index <data-folder> <source-folder>\n"},
        {"--library-index data source", "The library indexer is not available yet.\n"},
        {"--document-reader", "Could not read: the document reader is not available yet\n"},
        {"--document-reader --library-index",
         "Could not read: the document reader is not available yet\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto result = run(c.arguments);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.error_output, c.error_output);
    }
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
