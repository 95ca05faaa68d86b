// The reader host, run against stand-in children: this test program started again with
// "--fake-reader" and a behaviour, chosen before main runs.
#include "engine/document_reader/reader_host.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/file_descriptor.h"

namespace {

namespace fs = std::filesystem;

// Splits the kernel's NUL-separated copy of the command line. An empty last argument is kept,
// because its own NUL still ends a field.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

void write_all(int descriptor, std::string_view bytes) {
    (void)tamsel::platform::write_all(descriptor, bytes);
}

// Drains standard input until the host closes its end, and throws the request away.
void read_input() {
    (void)tamsel::platform::read_up_to(STDIN_FILENO, SIZE_MAX);
}

// The stand-in behaviours. Each reads its request first, as the real child does.
[[noreturn]] void fake_reader(std::string const& behaviour, std::string const& argument) {
    // These two leave the request unread, so the host must also cope with a child that never
    // empties its input.
    if (behaviour != "ignore-input" && behaviour != "fork-then-hang")
        read_input();
    if (behaviour == "echo") {
        write_all(1, argument);
    } else if (behaviour == "exit-1") {
        // The blanks and the newline around the message are there to be trimmed; the expected
        // error has neither.
        write_all(2, "  Could not read: Document has no pages\n");
        ::_exit(1);
    } else if (behaviour == "record-pid-and-sleep") {
        // The temporary stream is closed before the sleep starts, so the waiting test can read the
        // pid while this process still runs.
        std::ofstream(argument) << ::getpid();
        ::sleep(60);
    } else if (behaviour == "sleep" || behaviour == "ignore-input") {
        ::sleep(60);
    } else if (behaviour == "print") {
        // Builds an empty JSON array of exactly the requested size: 10 gives two brackets around 8
        // blanks. The argument must be at least 2, or the subtraction wraps.
        std::string const reply = "[" + std::string(std::stoull(argument) - 2, ' ') + "]";
        write_all(1, reply);
    } else if (behaviour == "bad-utf8-error") {
        // The first character of the argument also picks the exit code: "0 ..." leaves with 0, "2
        // ..." with 2.
        write_all(2, argument);
        ::_exit(std::atoi(argument.substr(0, 1).c_str()) == 0 ? 0 : 2);
    } else if (behaviour == "long-error") {
        // 8,191 bytes and then a two-byte character across the cut.
        write_all(2, std::string(8191, 'a') + "\xC3\xA9 tail");
        ::_exit(1);
    } else if (behaviour == "allocate") {
        // 900 MiB, which the test expects the child to be refused. If it were granted, the child
        // would answer "[]" and the run would wrongly succeed, failing the case.
        std::size_t const size = std::size_t{900} << 20;
        char* block = static_cast<char*>(std::malloc(size));
        if (!block) {
            write_all(2, "allocation refused");
            ::_exit(3);
        }
        // Touching each page makes the system really provide the memory instead of only reserving
        // addresses.
        std::memset(block, 1, size);
        write_all(1, "[]");
    } else if (behaviour == "fork-then-hang") {
        // A grandchild that would outlive everything if the group were not killed.
        pid_t const child = ::fork();
        // The grandchild stays in the process group it inherits, which is how the host can reach
        // it without knowing its pid.
        if (child == 0) {
            ::sleep(60);
            ::_exit(0);
        }
        std::ofstream(argument) << child;
        ::sleep(60);
    } else if (behaviour == "segfault") {
        ::raise(SIGSEGV);
    }
    ::_exit(0);
}

// Runs before main, so a stand-in never reaches GoogleTest.
[[maybe_unused]] bool const fake_reader_chosen = [] {
    // A static initialiser is given no argc or argv, so the arguments have to come from the
    // kernel.
    auto const arguments = own_arguments();
    if (arguments.size() >= 3 && arguments[1] == "--fake-reader")
        fake_reader(arguments[2], arguments.size() > 3 ? arguments[3] : "");
    return false;
}();

class ReaderHost : public ::testing::Test {
  protected:
    void SetUp() override {
        // The path is only cleared, not created: most tests hand it to the host while it does not
        // exist yet. The pid keeps parallel test processes apart.
        m_data = fs::temp_directory_path() /
                 ("tamsel-reader-host-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_data);
    }
    void TearDown() override { fs::remove_all(m_data); }

    // The watchdog is shortened for the stand-ins that hang; the others get time enough
    // to start and write 64 MiB on a busy machine.
    tamsel::ReaderLaunch fake(std::string behaviour, std::string argument = "") {
        tamsel::ReaderLaunch launch;
        // Must be worked out before the next statement moves the behaviour away. The behaviour
        // "record-pid-and-sleep" is not listed, since its test sets a limit of its own.
        bool const hangs =
            behaviour == "sleep" || behaviour == "ignore-input" || behaviour == "fork-then-hang";
        launch.arguments = {"--fake-reader", std::move(behaviour), std::move(argument)};
        launch.no_progress_limit = std::chrono::milliseconds(hangs ? 300 : 20000);
        return launch;
    }

    // Nothing of a run may stay: no scratch folder and no child of ours, zombie or not.
    void expect_nothing_left() {
        // With an error code, a folder that does not exist gives an empty loop instead of an
        // exception.
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(m_data / "document-work", error))
            ADD_FAILURE() << "left behind: " << entry.path();
        // With WNOHANG, waitpid returns 0 for a child still running and a pid for a zombie. Only
        // -1 with ECHILD proves that there is no child at all.
        int status = 0;
        EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }

    // The data folder given to the host, which keeps its scratch folders in document-work below
    // it.
    fs::path m_data;
};

TEST_F(ReaderHost, ReportsEachFailureAsTheHostSaysAndLeavesNothing) {
    struct Case {
        char const* behaviour;
        std::string argument;
        std::string message;
    };
    std::string const reply_limit = std::to_string(tamsel::document_reader::reply_limit);
    // A single byte over the limit must already be refused; the next test covers a reply of
    // exactly the limit.
    std::string const one_more = std::to_string(tamsel::document_reader::reply_limit + 1);
    // The watchdog text says three minutes although these launches wait 300 ms, so it does not
    // follow the configured limit. In "[] []" the second array opens at column 4, where parsing
    // stops. A crash with nothing on standard error leaves the message ending after the colon.
    Case const cases[] = {
        {"exit-1", "", "Reader failed (exit code: 1): Could not read: Document has no pages"},
        {"sleep", "", "Document reader made no progress for three minutes"},
        {"ignore-input", "", "Document reader made no progress for three minutes"},
        {"print", one_more, "Extracted document exceeds the reading limit"},
        {"echo", "", "EOF while parsing a value at line 1 column 0"},
        {"echo", "[] []", "trailing characters at line 1 column 4"},
        {"segfault", "", "Reader failed (signal: SIGSEGV): "},
        {"allocate", "", "Reader failed (exit code: 3): allocation refused"},
        // Standard error that is not UTF-8 still gives the message, decoded lossily.
        {"bad-utf8-error", "2 bad \xFF byte",
         "Reader failed (exit code: 2): 2 bad \xEF\xBF\xBD byte"},
        {"long-error", "", "Reader failed (exit code: 1): " + std::string(8191, 'a')},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.behaviour) + " " + c.argument.substr(0, 20));
        auto const result =
            tamsel::run_document_reader("/doc.txt", {}, m_data, 0, fake(c.behaviour, c.argument));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), c.message);
        // Checked after each case, so that a leftover is reported under the behaviour that caused
        // it.
        expect_nothing_left();
    }
}

TEST_F(ReaderHost, ReadsRepliesUpToTheLimitAndIgnoresStandardErrorOnSuccess) {
    // The reply is one array padded with blanks to the last permitted byte, hence valid JSON with
    // no pages.
    auto const full = tamsel::read_document_pages(
        "/doc.txt", {}, m_data,
        fake("print", std::to_string(tamsel::document_reader::reply_limit)));
    ASSERT_TRUE(full) << full.error().render();
    EXPECT_TRUE(full->empty());

    // A good reply with invalid UTF-8 on standard error is a success.
    auto const quiet =
        tamsel::run_document_reader("/doc.txt", {}, m_data, 0, fake("bad-utf8-error", "0 \xFF"));
    EXPECT_FALSE(quiet);  // nothing on standard output: the reply itself is missing
    // The child exited with 0, so its standard error plays no part in the message; what fails is
    // parsing the empty standard output.
    EXPECT_EQ(quiet.error().render(), "EOF while parsing a value at line 1 column 0");

    // The two objects order their keys differently and a newline follows the array; all of that
    // must be accepted, and the JSON escapes decoded to UTF-8.
    auto const pages = tamsel::read_document_pages(
        "/doc.txt", {}, m_data,
        fake("echo",
             "[{\"machine_read\":false,\"number\":1,\"text\":\"a\\u00e9\\n\"},"
             "{\"number\":2,\"text\":\"\",\"machine_read\":true}]\n"));
    ASSERT_TRUE(pages) << pages.error().render();
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].text, "a\xC3\xA9\n");
    EXPECT_TRUE((*pages)[1].machine_read);
    expect_nothing_left();
}

TEST_F(ReaderHost, ProgressKeepsALongRunAlive) {
    // The stand-in learns its scratch folder from the request the host wrote; here it
    // writes progress into the folder the host made, found by listing document-work.
    fs::create_directories(m_data / "document-work");
    // Eight writes 100 ms apart put the last one at about 700 ms. With a 300 ms watchdog the run
    // should end near 1000 ms, and near 300 ms if progress were ignored.
    std::thread writer([&] {
        for (int step = 0; step < 8; ++step) {
            std::error_code error;
            // The first rounds may find no scratch folder, as the host may not have made it yet;
            // they then write nothing.
            for (auto const& entry : fs::directory_iterator(m_data / "document-work", error))
                std::ofstream(entry.path() / "progress") << step;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    auto launch = fake("sleep");
    auto const started = std::chrono::steady_clock::now();
    auto const result = tamsel::run_document_reader("/doc.txt", {}, m_data, 0, launch);
    // Must come before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that was not joined ends the whole program.
    writer.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().render(), "Document reader made no progress for three minutes");
    // Stopped only after the progress ended, not 300 ms after the start.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
    expect_nothing_left();
}

TEST_F(ReaderHost, KillsWhatTheChildStarted) {
    // Lies beside the data folder rather than in it, so TearDown does not remove it and the test
    // does so itself.
    auto const pid_file = m_data.string() + "-grandchild";
    auto const result =
        tamsel::run_document_reader("/doc.txt", {}, m_data, 0, fake("fork-then-hang", pid_file));
    ASSERT_FALSE(result);
    std::ifstream in(pid_file);
    pid_t grandchild = 0;
    in >> grandchild;
    // A pid of 0 means the file was missing or empty. Going on would look up /proc/0/stat, find
    // nothing and take that for a killed process.
    ASSERT_GT(grandchild, 0);
    // Killed with its group. Its parent is gone, so it belongs to init now, which may be
    // slow to reap it (or, in a container, never do): a zombie counts as ended.
    auto ended = [&] {
        // The first three fields are pid, name and state. A file that cannot be read means the
        // process is gone. Splitting at blanks relies on a program name without spaces.
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    // Waits at most 200 times 10 ms, about two seconds, and stops as soon as the process has
    // ended.
    for (int attempt = 0; attempt < 200 && !ended(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended());
    fs::remove(pid_file);
    expect_nothing_left();
}

// True when the process has no readable stat entry or is a zombie, the same rule as in the test
// above.
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    return !(stat >> number >> name >> state) || state == "Z";
}

// SIGKILL gives the host no chance to clean up, so whatever ends the reader must have been
// arranged before. For the same reason the scratch folder is not checked here; TearDown removes
// it.
TEST_F(ReaderHost, TheChildDoesNotOutliveAKilledHost) {
    auto const pid_file = m_data.string() + "-reader";
    pid_t const host = ::fork();
    // The forked copy plays the host and leaves through _exit, so it never returns into GoogleTest
    // and runs no further tests.
    if (host == 0) {
        auto launch = fake("record-pid-and-sleep", pid_file);
        // Far longer than the test's own waiting, so that the watchdog cannot be what ends the
        // reader.
        launch.no_progress_limit = std::chrono::milliseconds(60000);
        (void)tamsel::run_document_reader("/doc.txt", {}, m_data, 0, launch);
        ::_exit(0);
    }
    pid_t reader = 0;
    for (int attempt = 0; attempt < 500 && reader == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The file is opened anew each time; while it is missing or empty the pid stays 0 and the
        // loop goes on, for about five seconds at most.
        std::ifstream(pid_file) >> reader;
    }
    ASSERT_GT(reader, 0);
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    for (int attempt = 0; attempt < 200 && !process_ended(reader); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(process_ended(reader));
    fs::remove(pid_file);
}

TEST_F(ReaderHost, RefusesWhatCannotStart) {
    tamsel::ReaderLaunch launch;
    launch.program = "/nonexistent/reader";
    auto const missing = tamsel::run_document_reader("/doc.txt", {}, m_data, 0, launch);
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().render(),
        "Could not start the bundled document reader: No such file or directory (os error 2)");

    // Had the child been run, "echo" without an argument would have given the EOF message instead,
    // so this text shows that the path itself was refused.
    auto const not_unicode =
        tamsel::run_document_reader("/doc-\xFF.txt", {}, m_data, 0, fake("echo"));
    ASSERT_FALSE(not_unicode);
    EXPECT_EQ(not_unicode.error().render(), "path contains invalid UTF-8 characters");
    expect_nothing_left();
}

TEST(ReaderErrorExcerpt, CutsAtACharacterAndTrims) {
    struct Case {
        std::string bytes, excerpt;
    };
    // An unfinished character at the very end counts as damage from the cut and is dropped, while
    // an invalid byte in the middle becomes U+FFFD. Trimming then also removes the blank before a
    // dropped character.
    Case const cases[] = {
        {"  plain \n", "plain"},
        {"ok \xC3", "ok"},      // a lead byte without its continuation
        {"ok \xE2\x80", "ok"},  // three-byte character cut after two
        {"ok \xE2\x80\xA6", "ok \xE2\x80\xA6"},
        {"bad \xFF inside", "bad \xEF\xBF\xBD inside"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(tamsel::reader_error_excerpt(c.bytes), c.excerpt);
    }
}

TEST(PagesReplyStream, AgreesWithTheJsonReader) {
    // Includes both sides of the 32-bit limit, 4294967295 and 4294967296, a surrogate pair and a
    // lone surrogate, and repeated, missing and unknown keys.
    std::string const texts[] = {
        "[]",
        " [ ] \n",
        "[{\"machine_read\":true,\"number\":4294967295,\"text\":\"\\ud834\\udd1e\"}]",
        "[{\"machine_read\":true,\"number\":4294967296,\"text\":\"\"}]",
        "[{\"machine_read\":true,\"number\":1,\"text\":\"\",\"extra\":[1,{}]}]",
        "[{\"machine_read\":true,\"number\":1}]",
        "[{\"machine_read\":true,\"number\":1,\"text\":\"a\",\"text\":\"b\"}]",
        "[{\"machine_read\":1,\"number\":1,\"text\":\"\"}]",
        "[{\"machine_read\":true,\"number\":01,\"text\":\"\"}]",
        "[{\"machine_read\":true,\"number\":1.0,\"text\":\"\"}]",
        "[{\"machine_read\":true,\"number\":1,\"text\":\"\\ud834\"}]",
        "[{\"machine_read\":true,\"number\":1,\"text\":\"\xFF\"}]",
        "[{\"machine_read\":true,\"number\":1,\"text\":\"\"},]",
        "{}",
        "\"data\"",
        "[1]",
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        auto const streamed = tamsel::document_reader::read_pages_reply_stream(text);
        auto const tree = tamsel::document_reader::read_pages_reply(text);
        // The test does not say which texts are valid, only that both readers agree, down to the
        // error message. Stopping here on a mismatch keeps the code below from reading a value
        // that is absent.
        ASSERT_EQ(streamed.has_value(), tree.has_value());
        if (tree)
            EXPECT_EQ(*streamed, *tree);
        else
            EXPECT_EQ(streamed.error().render(), tree.error().render());
    }
}

}  // namespace
