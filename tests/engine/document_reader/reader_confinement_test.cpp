// The reader child's confinement, tried from inside a child confined as the real one is: each
// call that a document taking over a decoder could use to write or connect is stopped, and
// what reading needs still works.
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "engine/document_reader/reader_child.h"
#include "platform/limited_process.h"

namespace tamsel::document_reader {
namespace {

namespace fs = std::filesystem;

// Asks for the version instead of making a ruleset; the call returns -1 on a kernel without
// Landlock, or with it turned off.
bool kernel_has_landlock() {
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// Gives a test one folder outside the reach of the confined child and a request whose scratch and
// cache folders are within it. The confinement cannot be undone, so it is applied in forked
// children and the test process keeps its rights, which it needs to inspect and remove the folders
// afterwards.
class ReaderConfinement : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        m_root = fs::temp_directory_path() / ("tamsel-confinement-" + std::to_string(random()));
        fs::create_directories(m_root / "outside" / "folder");
        std::ofstream(m_root / "outside" / "file") << "before";
        fs::create_directories(m_root / "scratch");
        m_request.scratch = (m_root / "scratch").string();
        m_request.cache = (m_root / "data" / "document-cache").string();  // not there yet
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Runs `attempt` in a forked child after the reader's confinement; its exit code: 0 when
    // it met what it expects, 50 when the confinement failed, 100 and more for a signal.
    template <typename Attempt>
    int confined(Attempt attempt) {
        pid_t const pid = ::fork();
        if (pid == 0) {
            // Code 50 stays apart from the small numbers the attempts return. _exit ends the child
            // at once, without running the test program's exit handlers or flushing its copied
            // buffers a second time.
            if (!platform::forbid_new_processes() || !confine_reader_child(m_request))
                ::_exit(50);
            ::_exit(attempt());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by signal 9 gives 109, so a kill is not mistaken for a refusal, which
        // must return 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    std::string outside(char const* name) const { return (m_root / "outside" / name).string(); }
    std::string inside(char const* name) const { return (m_root / "scratch" / name).string(); }

    fs::path m_root;
    Request m_request;
};

// 0 when the call failed with one of the refusals the confinement gives.
int refused(long result) {
    // EXDEV is what Landlock may give for a rename or link between folders. Another error, such as
    // ENOENT for a mistyped path, returns 1 and so does not pass for a refusal.
    return result < 0 && (errno == EACCES || errno == EPERM || errno == EXDEV) ? 0 : 1;
}

TEST_F(ReaderConfinement, StopsEveryWayToWriteOrConnect) {
    if (!kernel_has_landlock())
        GTEST_SKIP() << "the kernel has no Landlock";
    struct Case {
        char const* name;
        std::function<int()> attempt;
    };
    auto const file = outside("file");
    auto const folder = outside("folder");
    // Each attempt runs in a child of its own, so one cannot affect the descriptors or limits of
    // the next. The references the lambdas capture stay valid there because fork copies the
    // memory.
    Case const cases[] = {
        {"an internet socket", [] { return refused(::socket(AF_INET, SOCK_STREAM, 0)); }},
        {"a local socket", [] { return refused(::socket(AF_UNIX, SOCK_STREAM, 0)); }},
        {"a socket pair",
         [] {
             int ends[2];
             return refused(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
         }},
        {"io_uring", [] { return ::syscall(SYS_io_uring_setup, 1, nullptr) < 0 ? 0 : 1; }},
        {"open for writing", [&] { return refused(::open(file.c_str(), O_WRONLY)); }},
        {"open for reading and writing", [&] { return refused(::open(file.c_str(), O_RDWR)); }},
        {"create",
         [&] { return refused(::open(outside("new").c_str(), O_WRONLY | O_CREAT, 0644)); }},
        {"truncate", [&] { return refused(::truncate(file.c_str(), 0)); }},
        {"rename", [&] { return refused(::rename(file.c_str(), outside("moved").c_str())); }},
        {"move out of the scratch folder",
         [&] {
             ::close(::open(inside("mine").c_str(), O_WRONLY | O_CREAT, 0644));
             // The source lies in the scratch folder, where the child may write, so the refusal
             // must come from the target.
             return refused(::rename(inside("mine").c_str(), outside("moved").c_str()));
         }},
        {"remove", [&] { return refused(::unlink(file.c_str())); }},
        {"remove a folder", [&] { return refused(::rmdir(folder.c_str())); }},
        {"make a folder", [&] { return refused(::mkdir(outside("made").c_str(), 0755)); }},
        {"make a link", [&] { return refused(::symlink(file.c_str(), outside("link").c_str())); }},
        {"make a hard link",
         [&] { return refused(::link(file.c_str(), outside("hard").c_str())); }},
        {"make a FIFO", [&] { return refused(::mkfifo(outside("fifo").c_str(), 0644)); }},
        {"start a program", [] { return refused(::fork()); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(confined(c.attempt), 0);
    }
    // Looks at the result from the unconfined parent: a call that reported an error but still
    // changed the file, or left a new name behind, is found here.
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "before");
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(m_root / "outside"))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"file", "folder"}));
}

TEST_F(ReaderConfinement, LeavesWhatReadingNeeds) {
    // Made before the fork, since the confined child may not make a socket pair itself. It shows
    // that descriptors already open keep working.
    int given[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, given), 0);
    auto const file = outside("file");
    EXPECT_EQ(
        confined([&] {
            // A different code for each step, 1 to 7, tells from the failed comparison where
            // reading was cut off.
            char byte = 0;
            int const reading = ::open(file.c_str(), O_RDONLY);
            if (reading < 0 || ::read(reading, &byte, 1) != 1 || byte != 'b')
                return 1;
            // The run's folders: progress, a page written beside and renamed, a cache
            // folder made for the document.
            int const progress =
                ::open(inside("progress").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (progress < 0 || ::write(progress, "1", 1) != 1)
                return 2;
            // mkdir makes one level and the cache folder did not exist before, so this succeeds
            // only if the confinement has already created it.
            auto const key = m_request.cache + "/key";
            if (::mkdir(key.c_str(), 0755) != 0)
                return 3;
            int const page = ::open((key + "/1.new").c_str(), O_WRONLY | O_CREAT, 0644);
            // The rename stays within one folder and is allowed, unlike the move out of the
            // scratch folder in the test above.
            if (page < 0 || ::rename((key + "/1.new").c_str(), (key + "/1.json").c_str()) != 0)
                return 4;
            if (::unlink(inside("progress").c_str()) != 0)
                return 5;
            // The descriptors it was given, sockets too, and threads.
            if (::write(given[1], "x", 1) != 1 || ::read(given[0], &byte, 1) != 1)
                return 6;
            // Writes no bytes, which checks that standard error is still open without adding to
            // the test output.
            if (::write(STDERR_FILENO, "", 0) != 0)
                return 7;
            return 0;
        }),
        0);
    EXPECT_TRUE(fs::exists(fs::path(m_request.cache) / "key" / "1.json"));
    ::close(given[0]);
    ::close(given[1]);
}

TEST_F(ReaderConfinement, SetsItsResourceLimits) {
    EXPECT_EQ(confined([] {
                  struct Expected {
                      int resource;
                      rlim_t value;
                  };
                  // In order: 14400 seconds of processor time, 4 GiB of address space, 256
                  // descriptors and files of up to 1 GiB. The shift is done in rlim_t because 4 <<
                  // 30 is 2^32, too large for a 32-bit int.
                  Expected const limits[] = {
                      {RLIMIT_CPU, 4 * 3600},
                      {RLIMIT_AS, rlim_t{4} << 30},
                      {RLIMIT_NOFILE, 256},
                      {RLIMIT_FSIZE, rlim_t{1} << 30},
                  };
                  // Starts at 1 because 0 means success; an exit code of 3 points to
                  // RLIMIT_NOFILE.
                  int index = 1;
                  for (auto const& limit : limits) {
                      struct rlimit current {};
                      // The hard limit must match too, otherwise the child could raise the soft
                      // one again.
                      if (::getrlimit(limit.resource, &current) != 0 ||
                          current.rlim_cur != limit.value || current.rlim_max != limit.value)
                          return index;
                      ++index;
                  }
                  return 0;
              }),
              0);
}

}  // namespace
}  // namespace tamsel::document_reader
