/*
 * Tests descriptor ownership and the reading and writing helpers against real files, pipes, a FIFO
 * and a device. Tests built on the fixture work in a temporary folder of their own, and many look
 * past the wrapper by asking the kernel about the raw descriptor number. Failures are compared by
 * their full text, including the Linux error number. Two tests touch state of the whole process:
 * one ignores SIGPIPE from then on, the other redirects standard error and puts it back.
 */
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/standard_error.h"

namespace tamsel::platform {
namespace {

namespace fs = std::filesystem;

class FileDescriptors : public ::testing::Test {
  protected:
    // Process id and test name together make the folder unique. Clearing it first removes what a
    // killed run with the same id may have left, which matters to the test that expects an empty
    // folder.
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("tamsel-descriptors-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    // The temporary stream is destroyed at the end of its statement, so the bytes are in the file
    // before the path is returned.
    fs::path write(std::string const& name, std::string const& bytes) const {
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
        return m_folder / name;
    }
    // Asks the kernel about the number, not about an owner. The answer means something only while
    // nothing else has been opened since, because a closed number is given out again.
    static bool is_open(int descriptor) { return ::fcntl(descriptor, F_GETFD) >= 0; }
    fs::path m_folder;
};

// The descriptor closes exactly once, with whichever owner holds it last, and never leaks
// into a child process.
TEST_F(FileDescriptors, OwnershipMovesAndTheLastOwnerCloses) {
    // Kept outside the block, so that the number can still be tested once its owners are gone.
    int raw = -1;
    {
        auto opened = FileDescriptor::open(write("a", "x"), O_RDONLY);
        ASSERT_TRUE(opened) << opened.error().render();
        raw = opened->get();
        // The caller passed only O_RDONLY, so the close-on-exec flag has to come from open itself.
        EXPECT_EQ(::fcntl(raw, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        FileDescriptor moved = std::move(*opened);
        EXPECT_FALSE(opened->is_open());
        EXPECT_EQ(moved.get(), raw);
        FileDescriptor other = MUST(FileDescriptor::open(m_folder / "a", O_RDONLY));
        int const replaced = other.get();
        // Assigning over an owner has to close the descriptor it held and take over the new one
        // without closing that.
        other = std::move(moved);
        EXPECT_FALSE(is_open(replaced));
        EXPECT_TRUE(is_open(raw));
    }
    // This has to come before the next open, which may well receive the same number.
    EXPECT_FALSE(is_open(raw));

    auto explicit_close = MUST(FileDescriptor::open(m_folder / "a", O_RDONLY));
    raw = explicit_close.get();
    EXPECT_TRUE(explicit_close.close());
    EXPECT_FALSE(is_open(raw));
    EXPECT_TRUE(explicit_close.close());  // closing nothing succeeds

    EXPECT_EQ(FileDescriptor::open(m_folder / "missing", O_RDONLY).error().render(),
              "No such file or directory (os error 2)");
}

TEST_F(FileDescriptors, UnnamedFileLeavesNoNameAndReadsBackFromTheStart) {
    auto file = FileDescriptor::unnamed_file(m_folder);
    ASSERT_TRUE(file) << file.error().render();
    ASSERT_TRUE(write_all(file->get(), "reply bytes"));
    EXPECT_EQ(descriptor_size(file->get()).value(), 11u);
    // Writing left the file position at 11, so the read has to go back to the start. The second
    // read shows that the first one's five bytes do not shift it.
    EXPECT_EQ(read_from_start(file->get(), 5).value(), "reply");
    EXPECT_EQ(read_from_start(file->get(), 100).value(), "reply bytes");
    // The file is still open here, so the empty folder shows that it has no name even while in
    // use.
    EXPECT_TRUE(fs::is_empty(m_folder));
}

// A pipe hands its bytes over in pieces, well past the first buffer: every piece is joined,
// and no more than the limit is taken.
TEST_F(FileDescriptors, ReadUpToJoinsShortReadsAndStopsAtTheLimit) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string const sent(200000, 'p');
    // The text is larger than a pipe normally holds, so writing it on the reading thread would
    // block for good. Closing the write end gives the second read its end of file.
    std::thread writer([&] {
        (void)write_all(ends[1], sent);
        ::close(ends[1]);
    });
    auto first = read_up_to(ends[0], 150001);
    auto rest = read_up_to(ends[0], 1000000);
    writer.join();
    ::close(ends[0]);
    // The checks wait until the thread is joined: an ASSERT that returned earlier would destroy a
    // running std::thread and end the program.
    ASSERT_TRUE(first && rest);
    EXPECT_EQ(first->size(), 150001u);
    EXPECT_EQ(rest->size(), sent.size() - 150001u);

    // On a file, reading goes on from the current position: four bytes first, then the remaining
    // six.
    auto file = MUST(FileDescriptor::open(write("b", "0123456789"), O_RDONLY));
    EXPECT_EQ(read_up_to(file.get(), 4).value(), "0123");
    EXPECT_EQ(read_up_to(file.get(), 100).value(), "456789");
}

TEST_F(FileDescriptors, WriteAvailableStopsWhereANonBlockingPipeIsFull) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    FileDescriptor reader(ends[0]), writer(ends[1]);
    std::string const bytes(1 << 20, 'w');  // more than a pipe holds
    auto taken = write_available(writer.get(), bytes);
    ASSERT_TRUE(taken) << taken.error().render();
    EXPECT_GT(*taken, 0u);
    EXPECT_LT(*taken, bytes.size());
    // Nothing has been read, so the pipe is still full. That counts as zero bytes taken, not as an
    // error.
    EXPECT_EQ(write_available(writer.get(), bytes).value(), 0u);
    // Assigning an empty owner closes the only read end, which makes the next write fail.
    reader = FileDescriptor();
    ::signal(SIGPIPE, SIG_IGN);  // the error, not the signal, is what a writer sees here
    EXPECT_EQ(write_available(writer.get(), "x").error().render(), "Broken pipe (os error 32)");
}

// Only regular files are read, so a FIFO or a device never holds the caller, and the limit
// is tested from both sides.
TEST_F(FileDescriptors, ReadRegularFileRefusesOtherKindsAndReportsTooLarge) {
    write("exact", "12345");
    write("over", "123456");
    // No writer ever opens this FIFO, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo((m_folder / "fifo").c_str(), 0600), 0);
    fs::create_directory(m_folder / "folder");
    fs::create_symlink(m_folder / "exact", m_folder / "link");
    // An empty error means that the read has to succeed. A file over the limit is such a success,
    // with too_large set and no bytes.
    struct Case {
        fs::path path;
        Links links;
        std::string bytes;
        bool too_large;
        std::string error;
    };
    Case const cases[] = {
        {m_folder / "exact", Links::Follow, "12345", false, ""},
        {m_folder / "over", Links::Follow, "", true, ""},
        {m_folder / "link", Links::Follow, "12345", false, ""},
        {m_folder / "link", Links::Refuse, "", false,
         "Too many levels of symbolic links (os error 40)"},
        {m_folder / "fifo", Links::Follow, "", false, not_regular_file_text},
        {"/dev/zero", Links::Follow, "", false, not_regular_file_text},
        {m_folder / "folder", Links::Follow, "", false, "Is a directory (os error 21)"},
        {m_folder / "missing", Links::Follow, "", false, "No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path.string());
        // With a limit of 5, "12345" just fits and "123456" is one byte over.
        auto read = read_regular_file(c.path, 5, c.links);
        if (!c.error.empty()) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().render(), c.error);
            continue;
        }
        ASSERT_TRUE(read) << read.error().render();
        EXPECT_EQ(read->bytes, c.bytes);
        EXPECT_EQ(read->too_large, c.too_large);
    }
}

TEST_F(FileDescriptors, AppendAndSyncAddsToTheEnd) {
    auto const log = m_folder / "log.jsonl";
    ASSERT_TRUE(append_and_sync(log, "one\n"));
    ASSERT_TRUE(append_and_sync(log, "two\n"));
    EXPECT_EQ(read_file(log).value(), "one\ntwo\n");
    EXPECT_EQ((fs::status(log).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // The file is created when needed, its parent folder is not.
    EXPECT_EQ(append_and_sync(m_folder / "missing/log", "x").error().render(),
              "No such file or directory (os error 2)");
}

TEST(RandomName, DrawsLettersAndDigits) {
    std::set<std::string> names;
    for (int draw = 0; draw < 100; ++draw) {
        auto const name = random_name(12);
        ASSERT_EQ(name.size(), 12u);
        // The cast matters because std::isalnum is undefined for a negative char.
        for (char const c : name)
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
        names.insert(name);
    }
    // A set drops duplicates, so a repeated name would leave fewer than 100.
    EXPECT_EQ(names.size(), 100u);
}

// What is written on standard error while it is quiet is lost; the saved copy still reaches
// the stream, and the stream is whole again afterwards.
TEST_F(FileDescriptors, QuietStandardErrorHidesOnlyWhatIsWrittenMeanwhile) {
    auto const captured = m_folder / "stderr";
    std::fflush(stderr);
    // Keeps the real stream, so that it can be put back after the capture.
    int const original = ::dup(STDERR_FILENO);
    {
        auto file = MUST(FileDescriptor::open(captured, O_WRONLY | O_CREAT | O_TRUNC));
        ::dup2(file.get(), STDERR_FILENO);
    }
    {
        // From here to the end of the block, descriptor 2 leads away from the capture file; only
        // saved() still reaches it.
        QuietStandardError const quiet;
        ASSERT_GE(quiet.saved(), 0);
        std::fputs("library warning\n", stderr);
        ASSERT_TRUE(write_all(quiet.saved(), "final line\n"));
    }
    // Written by descriptor number after the block, this shows that the destructor has put the
    // capture file back.
    ASSERT_TRUE(write_all(STDERR_FILENO, "after\n"));
    ::dup2(original, STDERR_FILENO);
    ::close(original);
    EXPECT_EQ(read_file(captured).value(), "final line\nafter\n");
}

}  // namespace
}  // namespace tamsel::platform
