/*
 * Builds small zip archives from member lists, unpacks them with `unpack_book_zip` and checks both
 * the exact error text and what is left on disk. Each test has its own root folder with `book.zip`
 * beside the destination `out`, so a listing of the root also shows a file that landed outside the
 * destination. Tests that unpack several times empty `out` in between wherever files from one run
 * would disturb the next.
 */
#include "app/book_downloads/convert/unpack_book_zip.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/app/book_downloads/archive_fixtures.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace book_downloads;

// Unix modes in octal: the leading digits give the file type, 0100000 for a regular file and
// 0120000 for a symbolic link, and the last three the permissions.
constexpr std::uint32_t regular_mode = 0100644;
constexpr std::uint32_t link_mode = 0120777;

class UnpackBookZip : public ::testing::Test {
  protected:
    // The process id and the test name keep runs in parallel apart. The first removal clears what
    // an interrupted run with the same process id may have left.
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tamsel-unpack-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "out");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Each call uses the same archive path and leaves `out` as it is, so a second call meets the
    // files of the first.
    Result<void> unpack(std::vector<ZipMember> const& members) {
        write_bytes(m_root / "book.zip", zip_archive(members));
        return unpack_book_zip(m_root / "book.zip", out(), m_cancel);
    }

    fs::path out() const { return m_root / "out"; }

    // Lists from the root rather than from `out`, so that "../escape" would show up as "escape".
    // The names are sorted because directory iteration has no fixed order.
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (auto const& entry : fs::recursive_directory_iterator(m_root))
            names.push_back(fs::relative(entry.path(), m_root).generic_string());
        std::ranges::sort(names);
        return names;
    }

    fs::path m_root;
    std::atomic<bool> m_cancel{false};
};

TEST_F(UnpackBookZip, UnpacksFilesAndFoldersBelowTheDestination) {
    auto done =
        unpack({{"mods.d/", ""},
                {"mods.d/kjv.conf", "[KJV]\n", regular_mode},
                {"modules/texts/ztext/kjv/ot.bzz", std::string(20'000, 'z'), std::nullopt, true},
                {"a/../b.txt", "b"},
                {"./c.txt", "c"}});
    ASSERT_TRUE(done) << done.error().render();
    // The whole listing is compared, which also proves that "a/../b.txt" became "b.txt" without
    // leaving a folder "a" behind.
    EXPECT_EQ(written(),
              (std::vector<std::string>{"book.zip", "out", "out/b.txt", "out/c.txt", "out/mods.d",
                                        "out/mods.d/kjv.conf", "out/modules", "out/modules/texts",
                                        "out/modules/texts/ztext", "out/modules/texts/ztext/kjv",
                                        "out/modules/texts/ztext/kjv/ot.bzz"}));
    EXPECT_EQ(read_bytes(out() / "modules/texts/ztext/kjv/ot.bzz"), std::string(20'000, 'z'));
    // An archive with no entries is a success, even with a destination that already holds files.
    EXPECT_TRUE(unpack({}));
}

TEST_F(UnpackBookZip, UnpacksTheRealModulePackages) {
    for (auto name : {"DidacheEnglish.zip", "MCheyne.zip", "WH2006.zip"}) {
        SCOPED_TRACE(name);
        // Emptied for each package, so that the `mods.d` found below comes from this package and
        // not from the one before.
        fs::remove_all(out());
        fs::create_directories(out());
        auto done = unpack_book_zip(fs::path(TAMSEL_SHARED_DATA "/samples/crosswire") / name, out(),
                                    m_cancel);
        ASSERT_TRUE(done) << done.error().render();
        EXPECT_TRUE(fs::exists(out() / "mods.d"));
    }
    // The loop leaves the last package, WH2006, in place, so its file can be checked here.
    EXPECT_TRUE(fs::is_regular_file(out() / "modules/texts/rawtext/wh2006/nt"));
}

TEST_F(UnpackBookZip, RefusesUnsafeNamesAndLinks) {
    struct Case {
        std::string name;
        std::uint32_t mode;
        char const* message;
    };
    // A name is refused once its parts climb above the destination: "a/../../escape" goes to depth
    // 1, 0, then -1, while "a/./../b" further down stays at 0 or above and passes. Colons and
    // backslashes are refused too, although they are ordinary characters in POSIX names. The
    // length 3 keeps the zero byte in the string, which would otherwise end at "a".
    Case const cases[] = {
        {"../escape", regular_mode, "Unsafe filename in book archive"},
        {"a/../../escape", regular_mode, "Unsafe filename in book archive"},
        {"/etc/escape", regular_mode, "Unsafe filename in book archive"},
        {"C:/escape", regular_mode, "Unsafe filename in book archive"},
        {"a:b", regular_mode, "Unsafe filename in book archive"},
        {"a\\b", regular_mode, "Unsafe filename in book archive"},
        {"\\\\server\\share\\x", regular_mode, "Unsafe filename in book archive"},
        {std::string("a\0b", 3), regular_mode, "Unsafe filename in book archive"},
        {"link", link_mode, "Book archive contains a link"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = unpack({{c.name, "/etc/passwd", c.mode}});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().render(), c.message);
        // Nothing is written for any case, so the loop needs no cleaning between them.
        EXPECT_EQ(written(), (std::vector<std::string>{"book.zip", "out"}));
    }
    EXPECT_TRUE(is_unsafe_book_name(std::string_view("a\0b", 3)));
    EXPECT_FALSE(is_unsafe_book_name("a/./../b"));
    EXPECT_TRUE(is_unsafe_book_name("./.."));
}

// The second entry fails with the system's text for EEXIST, and the first file stays with its
// content: a failure part way through does not undo earlier entries.
TEST_F(UnpackBookZip, NeverReplacesAFile) {
    auto done = unpack({{"twice.txt", "first"}, {"twice.txt", "second"}});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().render(), "File exists (os error 17)");
    EXPECT_EQ(read_bytes(out() / "twice.txt"), "first");
}

// The loop makes entries 0 to 9,998, which is 9,999 files and still accepted; "f/9999" makes it
// 10,000 and is refused. The count is checked before anything is written, so not even the folder
// "f" appears.
TEST_F(UnpackBookZip, EntryCountHoldsFromBothSides) {
    std::vector<ZipMember> members;
    for (int index = 0; index < 9'999; ++index)
        members.push_back({"f/" + std::to_string(index), ""});
    ASSERT_TRUE(unpack(members));
    fs::remove_all(out());
    fs::create_directories(out());
    members.push_back({"f/9999", ""});
    auto done = unpack(members);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().render(), "Too many files in book archive");
    EXPECT_EQ(written(), (std::vector<std::string>{"book.zip", "out"}));
}

// Two limits share one message. Three files of exactly `book_archive_file_limit` bytes pass, and
// one more byte in a fourth file breaks the limit on the total. A single file one byte over the
// limit is then refused on its own, although its total is far below what the three files reached.
TEST_F(UnpackBookZip, SizesHoldFromBothSides) {
    std::string fifty(book_archive_file_limit, '\0');
    std::vector<ZipMember> three{{"1", fifty, std::nullopt, true},
                                 {"2", fifty, std::nullopt, true},
                                 {"3", fifty, std::nullopt, true}};
    ASSERT_TRUE(unpack(three));
    EXPECT_EQ(fs::file_size(out() / "3"), book_archive_file_limit);
    fs::remove_all(out());
    fs::create_directories(out());

    auto four = three;
    four.push_back({"4", "x"});
    auto total = unpack(four);
    ASSERT_FALSE(total);
    EXPECT_EQ(total.error().render(), "Expanded book is too large");
    fs::remove_all(out());
    fs::create_directories(out());

    auto one_more = unpack({{"big", fifty + "x", std::nullopt, true}});
    ASSERT_FALSE(one_more);
    EXPECT_EQ(one_more.error().render(), "Expanded book is too large");
    EXPECT_FALSE(fs::exists(out() / "big"));
}

TEST_F(UnpackBookZip, AnEntryIsHeldToTheSizeItDeclares) {
    // Declares ten bytes and expands to a megabyte: refused after the declared bytes.
    auto done = unpack({{"bomb", std::string(1'000'000, 'b'), std::nullopt, true, 10}});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().render(), "Expanded book is too large");
    // `file_size` throws for a missing file, so this also expects the partial file to remain, with
    // no more than the ten declared bytes.
    EXPECT_LE(fs::file_size(out() / "bomb"), 10u);
}

// The flag is set before the call, so even the first entry must not be created.
TEST_F(UnpackBookZip, StopsAtTheCancelFlagBeforeAnEntry) {
    m_cancel = true;
    auto done = unpack({{"a", "a"}});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().render(), "Download cancelled");
    EXPECT_FALSE(fs::exists(out() / "a"));
}

// The text is written directly because `unpack()` would build a valid archive. A file that is no
// zip and a file that is not there give different errors.
TEST_F(UnpackBookZip, DamagedArchivesFailWithTheReadersText) {
    write_bytes(m_root / "book.zip", "not a zip");
    auto done = unpack_book_zip(m_root / "book.zip", out(), m_cancel);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().render(), "Not a zip archive");
    auto missing = unpack_book_zip(m_root / "missing.zip", out(), m_cancel);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().render(), "No such file");
}

}  // namespace
}  // namespace tamsel::testing
