/*
 * Checks how files are read, replaced and held under temporary names, in a real folder that the
 * fixture makes fresh for each test. Most tests look at two things after a call: the contents of
 * the target, and through names() the full list of what lies beside it, so a leftover temporary
 * fails a test as surely as lost text. Failures come from real conditions or are injected through
 * the fault functions, which TearDown resets.
 */
#include "platform/files.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart, and the test's name
        // does the same for tests within one program.
        m_folder = fs::temp_directory_path() /
                   ("tamsel-files-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left a folder here after a crash.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT, so a fault armed by one test doesn't reach the
        // next.
        fault::reset();
        fs::remove_all(m_folder);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (auto const& entry : fs::directory_iterator(m_folder))
            found.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no specified order, so they are sorted before being
        // compared with a fixed list.
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path m_folder;
};

// Only regular files are read: a FIFO without a writer would otherwise hold the caller for
// ever, and a folder answers with the system's text.
TEST_F(ReplaceFile, ReadFileRefusesWhatIsNotARegularFile) {
    auto fifo = m_folder / "pipe.conf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directories(m_folder / "folder.conf");
    std::ofstream(m_folder / "plain.conf") << "text";
    // Links are followed: the read below yields the target's text, and file_stamp reports Regular
    // rather than Other.
    fs::create_symlink(m_folder / "plain.conf", m_folder / "link.conf");
    EXPECT_EQ(read_file(fifo).error().render(), not_regular_file_text);
    EXPECT_EQ(read_file(m_folder / "folder.conf").error().render(), "Is a directory (os error 21)");
    EXPECT_EQ(read_file(m_folder / "link.conf").value(), "text");
    EXPECT_EQ(file_stamp(fifo)->kind, FileKind::Other);
    EXPECT_EQ(file_stamp(m_folder / "folder.conf")->kind, FileKind::Folder);
    EXPECT_EQ(file_stamp(m_folder / "link.conf")->kind, FileKind::Regular);
}

TEST_F(ReplaceFile, WritesNewFileAndReplacesOldOne) {
    auto target = m_folder / "settings.json";
    ASSERT_TRUE(replace_file(target, "first"));
    // The third argument names the temporary file. The list below must hold the target alone, so
    // that name has to be gone after success.
    ASSERT_TRUE(replace_file(target, "second", m_folder / "settings.json.new"));
    EXPECT_EQ(read_file(target).value(), "second");
    EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

TEST_F(ReplaceFile, KeepsOldFileWholeWhenAnyStepFails) {
    auto target = m_folder / "notes.json";
    ASSERT_TRUE(replace_file(target, "old contents"));
    for (auto operation :
         {fault::Operation::Write, fault::Operation::Sync, fault::Operation::Rename}) {
        SCOPED_TRACE(static_cast<int>(operation));
        // Makes the next operation of this kind fail, which the caller sees as error 5. The target
        // is written before the loop, so that first write is not affected.
        fault::fail_nth(operation, 1);
        auto replaced = replace_file(target, "new contents");
        ASSERT_FALSE(replaced);
        EXPECT_EQ(replaced.error().render(), "Input/output error (os error 5)");
        EXPECT_EQ(read_file(target).value(), "old contents");
        // The temporary must be gone after each failure. One left behind would also make the next
        // pass stop with "File exists" instead of the injected error.
        EXPECT_EQ(names(), std::vector<std::string>{"notes.json"});
    }
}

TEST_F(ReplaceFile, RefusesAnExistingTemporaryAndLeavesItAlone) {
    auto target = m_folder / "a.json";
    // Without a third argument the temporary is the target's name plus ".tmp", so this file
    // occupies the name that replace_file needs.
    std::ofstream(m_folder / "a.json.tmp") << "someone else's";
    auto replaced = replace_file(target, "x");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().render(), "File exists (os error 17)");
    EXPECT_EQ(read_file(m_folder / "a.json.tmp").value(), "someone else's");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(ReplaceFile, UniqueTemporaryIsDeletedUnlessPersisted) {
    {
        // Nothing persists this file, so the end of the block, where the object is destroyed, must
        // delete it.
        auto file = TemporaryFile::create_unique(m_folder, ".import-").value();
        EXPECT_EQ(file.path().filename().string().substr(0, 8), ".import-");
        ASSERT_TRUE(file.write("abandoned"));
    }
    EXPECT_TRUE(names().empty());

    auto target = m_folder / "kjv.bible";
    ASSERT_TRUE(replace_file(target, "existing"));
    auto file = TemporaryFile::create_unique(m_folder, ".import-").value();
    ASSERT_TRUE(file.write("incoming"));
    // The target exists and Replace::No forbids overwriting it, so persist fails. The object
    // `file` is still in scope when names() is read below, so the deletion can't wait for the end
    // of the test.
    auto kept = std::move(file).persist(target, TemporaryFile::Replace::No);
    ASSERT_FALSE(kept);
    EXPECT_EQ(read_file(target).value(), "existing");
    EXPECT_EQ(names(), std::vector<std::string>{"kjv.bible"});
}

TEST_F(ReplaceFile, ReadFileReportsTheSystemError) {
    EXPECT_EQ(read_file(m_folder / "missing").error().render(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(read_file(m_folder).error().render(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tamsel::platform
