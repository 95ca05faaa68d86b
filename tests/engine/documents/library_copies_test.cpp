/*
 * Covers the copies a library keeps of the user's files in the library-files folder below its data
 * folder: bring_in_copies adds them, list_copies reads them back and remove_copy deletes them.
 * Each test has an input folder beside the data folder, so its sources lie outside unless a case
 * aims inside on purpose. Throughout, a clash of names must lead to a new numbered name and not to
 * a replaced copy, even when two threads copy at once.
 */
#include "engine/documents/library_copies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

namespace fs = std::filesystem;

class LibraryCopies : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tamsel-copies-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "in");
        m_in = fs::canonical(m_root / "in");
        m_data = m_root / "data";
        m_library.emplace(MUST(open_library(m_data)));
    }
    void TearDown() override {
        m_library.reset();
        fs::remove_all(m_root);
    }
    // Creates the folders in between, so the name may contain slashes. An existing file of that
    // name is overwritten.
    fs::path file(std::string const& name, std::string const& text = "x") {
        auto const path = m_in / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }
    // Keeps the order of list_copies, which the tests compare as well.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto const& entry : list_copies(m_data))
            out.push_back(entry.name);
        return out;
    }

    fs::path m_root, m_in, m_data;
    std::optional<Library> m_library;
};

TEST_F(LibraryCopies, NamesClashesAndCopiesFoldersByKind) {
    EXPECT_TRUE(list_copies(m_data).empty());
    auto const report = file("report.pdf");
    auto const readme = file("README");
    auto const notes = file(".notes");
    for (int round = 0; round < 3; ++round)
        MUST(bring_in_copies(*m_library, {report.string()}));
    MUST(bring_in_copies(*m_library,
                         {readme.string(), readme.string(), notes.string(), notes.string()}));
    // The number goes before the extension, but at the end for README and .notes, whose leading
    // dot does not start an extension. Naming a source twice in one call makes two copies. A space
    // sorts before a dot, so "report (2).pdf" comes before "report.pdf".
    EXPECT_EQ(names(),
              (std::vector<std::string>{".notes", ".notes (2)", "README", "README (2)",
                                        "report (2).pdf", "report (3).pdf", "report.pdf"}));

    file("shelf/a.pdf");
    file("shelf/deep/er/readme.md");
    file("shelf/deep/skip.xyz");
    file("shelf/picture.gif");
    // A symbolic link inside a folder is neither copied nor counted as skipped, while the FIFO
    // below is counted.
    fs::create_symlink(report, m_in / "shelf" / "link.pdf");
    ASSERT_EQ(::mkfifo((m_in / "shelf" / "pipe.txt").c_str(), 0600), 0);
    auto const folder = MUST(bring_in_copies(*m_library, {(m_in / "shelf").string()}));
    EXPECT_EQ(folder.files, 2u);
    EXPECT_EQ(folder.skipped, 3u);  // the .xyz, the .gif and the FIFO
    // A folder is reported as one path, not as one for each file in it.
    EXPECT_EQ(folder.paths,
              (std::vector<std::string>{(m_data / "library-files" / "shelf").string()}));
    EXPECT_TRUE(fs::exists(m_data / "library-files" / "shelf" / "deep" / "er" / "readme.md"));
    EXPECT_FALSE(fs::exists(m_data / "library-files" / "shelf" / "link.pdf"));
    // "shelf" sorts last among the names, so the last entry is the copied folder.
    EXPECT_TRUE(list_copies(m_data)[names().size() - 1].folder);

    // A single file is copied whatever its kind.
    auto const picture = MUST(bring_in_copies(*m_library, {file("photo.gif").string()}));
    EXPECT_EQ(picture.files, 1u);
    EXPECT_EQ(picture.skipped, 0u);
}

TEST_F(LibraryCopies, RefusesTheDataFolderBothWaysAndWhatIsMissing) {
    struct Case {
        std::string path, message;
    };
    fs::create_directories(m_data / "inner");
    // The root of the test and "/" both contain the data folder, so copying either would copy the
    // library into itself. The data folder and a file in it are refused from the other side, as
    // being inside already.
    Case const cases[] = {
        {m_data.string(), already_inside_data_text},
        {(m_data / "library.sqlite").string(), already_inside_data_text},
        {m_root.string(), holds_data_folder_text},
        {"/", holds_data_folder_text},
        {(m_in / "nothing.pdf").string(), "Could not find " + (m_in / "nothing.pdf").string() +
                                              ": No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto const result = bring_in_copies(*m_library, {c.path});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), c.message);
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(LibraryCopies, RemovesOnlyDirectEntriesOfTheCopyFolder) {
    auto const copy = MUST(bring_in_copies(*m_library, {file("a.pdf").string()})).paths[0];
    MUST(bring_in_copies(*m_library, {file("shelf/b.pdf").parent_path().string()}));
    auto const nested = (m_data / "library-files" / "shelf" / "b.pdf").string();
    // A file inside a copied folder cannot be removed alone; only the folder as a whole can.
    EXPECT_EQ(remove_copy(m_data, nested).error().render(), only_own_copies_text);
    // The user's original has the same name as a copy but lies elsewhere, and must not be deleted.
    EXPECT_EQ(remove_copy(m_data, (m_in / "a.pdf").string()).error().render(),
              only_own_copies_text);
    MUST(remove_copy(m_data, copy));
    EXPECT_EQ(remove_copy(m_data, copy).error().render(),
              std::string(copy_already_gone_text) + ": No such file or directory (os error 2)");
    MUST(remove_copy(m_data, (m_data / "library-files" / "shelf").string()));
    EXPECT_TRUE(names().empty());
}

TEST_F(LibraryCopies, TwoBringInsAtOnceNeverReplaceEachOther) {
    auto const report = file("report.pdf", std::string(100000, 'r'));
    // Each thread opens its own library on the same data folder, so no object in memory is shared
    // that could keep them apart. The larger file makes it likelier that two copies overlap in
    // time.
    auto bring = [&] {
        auto library = MUST(open_library(m_data));
        for (int round = 0; round < 10; ++round)
            MUST(bring_in_copies(library, {report.string()}));
    };
    std::thread first(bring), second(bring);
    first.join();
    second.join();
    auto const listed = names();
    EXPECT_EQ(listed.size(), 20u);
    // Two threads with ten rounds each need 20 different names; a lost race would leave fewer.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), 20u);
    for (auto const& entry : fs::directory_iterator(m_data / "library-files")) {
        // Names with this prefix belong to copies still being made. None may remain, and the full
        // size of each file shows that no half-written copy got a final name.
        EXPECT_FALSE(entry.path().filename().string().starts_with(".partial-"));
        EXPECT_EQ(fs::file_size(entry.path()), 100000u);
    }
}

}  // namespace
}  // namespace tamsel
