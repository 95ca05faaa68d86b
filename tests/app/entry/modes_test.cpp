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
                   std::string const& wrapper = "", std::string const& program_path = program(),
                   std::string const& input = "/dev/null") {
        auto errors = m_root / "stderr";
        auto output = m_root / "stdout";
        std::string command =
            "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=" + (m_root / "roaming").string() +
            " XDG_CACHE_HOME=" + (m_root / "local").string() + " GSETTINGS_BACKEND=memory " +
            environment + " " + wrapper + " " + program_path + " " + arguments + " <" + input +
            " >" + output.string() + " 2>" + errors.string();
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
    static fs::path build_app() { return fs::path(TAMSEL_BINARY_DIR) / "app"; }

    // A reader request for `path` (empty for the language list), written to a file.
    std::string reader_request(fs::path const& path) {
        auto const file = m_root / "request.json";
        std::ofstream(file)
            << "{\"cache\":\"" << (m_root / "data" / "document-cache").string()
            << "\",\"image\":0,\"options\":{\"files\":[],\"folders\":[],"
               "\"kinds\":[\"pdf\",\"png\"],\"languages\":\"eng\",\"never_share\":[],"
               "\"paused\":false,\"priority\":\"normal\",\"recognition\":true},"
               "\"path\":\""
            << path.string() << "\",\"scratch\":\"" << m_root.string() << "\"}";
        return file.string();
    }

    // Runs a reader child on `request` and gives its run with the names of the libraries
    // the dynamic loader loaded for it, one per line.
    std::pair<ProgramRun, std::string> read_with_loader_log(std::string const& request) {
        auto const log = m_root / "loader";
        fs::remove_all(log);
        fs::create_directories(log);
        auto result =
            run("--document-reader", "LD_DEBUG=files LD_DEBUG_OUTPUT=" + (log / "log").string(), "",
                program(), request);
        std::string loaded;
        for (auto const& entry : fs::directory_iterator(log)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (line.find("file=") != std::string::npos)
                    loaded += line + "\n";
        }
        return {result, loaded};
    }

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

TEST_F(ProgramModes, TheReaderChildLoadsNeitherTheDesktopNorTesseractUntilAPageNeedsIt) {
    auto const lexicon = "/usr/share/bibledit/sources/hebrewlexicon/HebrewLexicon.pdf";
    if (!fs::exists(lexicon) ||
        std::system("command -v qpdf >/dev/null && command -v pdftoppm >/dev/null") != 0) {
        SKIP_OUTSIDE_CI("bibledit-data, qpdf or poppler-utils is not installed");
    }
    auto const pdf = m_root / "page.pdf";
    ASSERT_EQ(
        std::system(("qpdf " + std::string(lexicon) + " --pages . 2 -- " + pdf.string()).c_str()),
        0);
    ASSERT_EQ(std::system(("pdftoppm -r 100 -png -singlefile " + pdf.string() + " " +
                           (m_root / "page").string())
                              .c_str()),
              0);

    // The language list and a page of text: neither GTK nor WebKitGTK nor Tesseract.
    for (auto const& document : {fs::path(), pdf}) {
        SCOPED_TRACE(document.string());
        auto const [result, loaded] = read_with_loader_log(reader_request(document));
        ASSERT_EQ(result.exit_code, 0) << result.error_output;
        EXPECT_TRUE(result.output.starts_with(document.empty() ? "[\"eng\"" : "[{"))
            << result.output;
        EXPECT_NE(loaded.find("orvelle-tamsel-reader.so"), std::string::npos) << loaded;
        for (auto const library : {"libgtk-3", "libwebkit2gtk", "libjavascriptcore", "libtesseract",
                                   "orvelle-tamsel-desktop.so"})
            EXPECT_EQ(loaded.find(library), std::string::npos) << library;
    }

    // A picture is read by Tesseract, loaded for it.
    auto const [result, loaded] = read_with_loader_log(reader_request(m_root / "page.png"));
    ASSERT_EQ(result.exit_code, 0) << result.error_output;
    EXPECT_TRUE(result.output.starts_with("[{\"machine_read\":true,\"number\":1,\"text\":\""))
        << result.output;
    EXPECT_NE(result.output.find("Section"), std::string::npos) << result.output;
    EXPECT_NE(loaded.find("libtesseract"), std::string::npos);
    EXPECT_EQ(loaded.find("libgtk-3"), std::string::npos);
}

// The real child, confined before it opens the document, reads every fixture document as it
// did unconfined; the one that fails is refused by its decoder, as before.
TEST_F(ProgramModes, TheConfinedReaderChildStillReadsEveryFixtureDocument) {
    fs::path const documents = TAMSEL_TEST_FIXTURES "/documents";
    struct Case {
        char const* name;
        int exit_code;
        char const* output_start;  // or the error output, for a failure
    };
    Case const cases[] = {
        {"saved-page.mhtml", 0, "[{\"machine_read\":false,\"number\":1,\"text\":\""},
        {"dot.jpg", 0, "[{\"machine_read\":true,\"number\":1,"},
        {"huge-text-chunk.png", 1, "Could not read: Could not decode picture"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result =
            run("--document-reader", "", "", program(), reader_request(documents / c.name));
        EXPECT_EQ(result.exit_code, c.exit_code) << result.error_output;
        auto const& shown = c.exit_code == 0 ? result.output : result.error_output;
        EXPECT_TRUE(shown.starts_with(c.output_start)) << shown;
    }
}

TEST_F(ProgramModes, TheModulesAreFoundBesideTheProgramRunThroughItsInstalledLink) {
    // The installed layout: the program in lib/orvelle-tamsel with its modules and reader
    // runtime beside it, bin/orvelle-tamsel a relative link to it.
    auto const bin = m_root / "prefix" / "bin";
    auto const folder = m_root / "prefix" / "lib" / "orvelle-tamsel";
    fs::create_directories(bin);
    fs::create_directories(folder);
    fs::copy_file(program(), folder / "orvelle-tamsel");
    for (auto const name :
         {"orvelle-tamsel-reader.so", "orvelle-tamsel-desktop.so", "reader-runtime"})
        fs::create_symlink(build_app() / name, folder / name);
    fs::create_symlink("../lib/orvelle-tamsel/orvelle-tamsel", bin / "orvelle-tamsel");
    auto const installed = (bin / "orvelle-tamsel").string();

    auto const languages = run("--document-reader", "", "", installed, reader_request({}));
    EXPECT_EQ(languages.exit_code, 0) << languages.error_output;
    EXPECT_TRUE(languages.output.starts_with("[\"eng\"")) << languages.output;
    // Without a display the desktop module is loaded and the shell's start fails.
    auto const desktop = run("", "", "", installed);
    EXPECT_EQ(desktop.exit_code, 101);
    EXPECT_TRUE(desktop.error_output.starts_with("Could not start Orvelle Tamsel: "));
    EXPECT_EQ(desktop.error_output.find("shared object"), std::string::npos)
        << desktop.error_output;

    // Without them beside it, each mode that needs a module fails its way, with the loader's
    // reason naming the program folder (not the link's); the headless indexer needs none.
    for (auto const name : {"orvelle-tamsel-reader.so", "orvelle-tamsel-desktop.so"})
        fs::remove(folder / name);
    auto const missing = [&](char const* name) {
        return (folder / name).string() +
               ": cannot open shared object file: No such file or directory\n";
    };
    auto const no_reader = run("--document-reader", "", "", installed, reader_request({}));
    EXPECT_EQ(no_reader.exit_code, 1);
    EXPECT_EQ(no_reader.error_output, "Could not read: " + missing("orvelle-tamsel-reader.so"));
    EXPECT_EQ(no_reader.output, "");
    auto const no_desktop = run("", "", "", installed);
    EXPECT_EQ(no_desktop.exit_code, 101);
    EXPECT_EQ(no_desktop.error_output,
              "Could not start Orvelle Tamsel: " + missing("orvelle-tamsel-desktop.so"));
    auto const usage = run("--library-index", "", "", installed);
    EXPECT_EQ(usage.exit_code, 1);
    EXPECT_EQ(usage.error_output, "Usage: --library-index <data-folder> <source-folder>\n");
}

}  // namespace
}  // namespace tamsel::testing
