/*
 * Builds small folder trees on disk and checks which files are taken as instructions and which
 * paths may be shared. The walk goes down from the shared folders, gathers readable README files
 * as entries and records the rest as refusals with a reason, while a folder that cannot be listed
 * or a count over the limit fails it as a whole. The path check applies the same SharingRules to
 * one path at a time. In both, links are not followed, and a never-share entry that cannot be
 * resolved blocks everything.
 */
#include "engine/assistant/sharing_paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vector>

#include "scratch_tree.h"

namespace tamsel::assistant {
namespace {

namespace fs = std::filesystem;
using testing::ScratchTree;

// Gathers the three outputs that read_instruction_file fills through references.
struct Walk {
    std::vector<ReadmeEntry> entries;
    std::vector<ReadmeRefusal> refusals;
    std::size_t folders = 0;
};

// Reads the shared folders in the given order, adding to the same lists and the same folder count.
// TRY returns the first error, so a failed walk gives no partial result.
Result<Walk> walk(std::vector<fs::path> const& folders, std::vector<fs::path> const& never = {}) {
    Walk result;
    SharingRules rules{folders, never};
    for (auto const& folder : folders)
        TRY(read_instruction_file(folder, rules, result.entries, result.folders, result.refusals));
    return result;
}

// The name must be readme alone or readme followed by a dot, with anything or nothing after it. So
// "readme." matches, while "readme-old.txt" goes on with a hyphen and fails.
TEST(ReadmeName, MatchesReadmeAndItsExtensionsInAnyCase) {
    for (char const* name : {"README", "ReadMe.md", "readme.txt", "README.md.bak", "readme."})
        EXPECT_TRUE(is_readme_name(fs::path("/s") / name)) << name;
    // Joining the empty name gives "/s/", a path whose file name is empty.
    for (char const* name : {"readme-old.txt", "myreadme.md", "READ.ME", "readm", ""})
        EXPECT_FALSE(is_readme_name(fs::path("/s") / name)) << name;
}

TEST(InstructionWalk, ReadsPlainTextFilesAndRefusesTheRest) {
    ScratchTree tree;
    fs::path shared = tree.folder("shared");
    tree.write("shared/README.md", "Quote the KJV.");
    tree.write("shared/myreadme.md", "not an instruction file");
    tree.write("shared/Readme/README", "inside a folder named Readme");
    tree.write("shared/empty/README", "");
    // Exactly the limit is accepted; the next file, one byte longer, is refused.
    tree.write("shared/exact/README", std::string(max_instruction_bytes, 'a'));
    tree.write("shared/big/README", std::string(max_instruction_bytes + 1, 'a'));
    // The length is given because the literal holds a NUL; without it the string would end after
    // "a".
    tree.write("shared/bin/readme.txt", std::string("a\0b", 3));
    tree.write("shared/pdf/README", "%PDF-1.7 but text");
    tree.write("shared/zip/README", "PK\x03\x04 and more");
    tree.write("shared/latin/README", "caf\xE9");
    // Opening a FIFO for reading normally waits for a writer, and none comes here.
    tree.folder("shared/fifo");
    ASSERT_EQ(::mkfifo((shared / "fifo/README").c_str(), 0600), 0);  // must not block the walk
    tree.folder("shared/link");
    fs::create_symlink(shared / "README.md", shared / "link/README");
    tree.write("outside/README", "never seen");
    fs::create_directory_symlink(tree / "outside", shared / "linked-folder");

    auto result = walk({shared});
    ASSERT_TRUE(result) << result.error().render();

    std::string const s = shared.string();
    // The order counts in the comparison: a folder's own file comes before those of its
    // subfolders, and "Readme" before "empty", as capitals sort first by byte value. An empty file
    // is an entry with empty text, not a refusal.
    std::vector<ReadmeEntry> const entries = {
        {s, s + "/README.md", "Quote the KJV."},
        {s + "/Readme", s + "/Readme/README", "inside a folder named Readme"},
        {s + "/empty", s + "/empty/README", ""},
        {s + "/exact", s + "/exact/README", std::string(max_instruction_bytes, 'a')},
    };
    EXPECT_EQ(result->entries, entries);
    // The PDF and ZIP samples are refused for how they begin, though their bytes are valid text.
    // The lone E9 byte in latin is not valid UTF-8, so that file counts as unreadable instead. The
    // file myreadme.md is in neither list, since its name does not match.
    std::vector<ReadmeRefusal> const refusals = {
        {s + "/big", s + "/big/README", too_large_text},
        {s + "/bin", s + "/bin/readme.txt", not_plain_text},
        {s + "/fifo", s + "/fifo/README", not_readable_text},
        {s + "/latin", s + "/latin/README", not_readable_text},
        {s + "/link", s + "/link/README", unavailable_or_link_text},
        {s + "/pdf", s + "/pdf/README", not_plain_text},
        {s + "/zip", s + "/zip/README", not_plain_text},
    };
    EXPECT_EQ(result->refusals, refusals);
    // The shared folder and its ten real subfolders; the linked one is not entered.
    EXPECT_EQ(result->folders, 11u);
}

// Walking a yields top, inner and one refusal; walking a/b yields inner and the same refusal
// again, which makes three entries and two refusals. The folder gone does not exist and adds
// nothing, without failing the walk.
TEST(InstructionWalk, NestedSharedFoldersAndMissingOnes) {
    ScratchTree tree;
    tree.write("a/README", "top");
    tree.write("a/b/README", "inner");
    tree.write("a/b/big/README", std::string(max_instruction_bytes + 1, 'x'));
    auto result = walk({tree / "a", tree / "a/b", tree / "gone"});
    ASSERT_TRUE(result) << result.error().render();
    // The inner folder is met twice; collapsing the repeats is the snapshot's work.
    ASSERT_EQ(result->entries.size(), 3u);
    EXPECT_EQ(result->entries[1], result->entries[2]);
    EXPECT_EQ(result->refusals.size(), 2u);
}

// The never-share path was not created, so the rules cannot tell what it covers. The walk then
// succeeds with no entries and a folder count of 0, so even the shared folder itself is not
// visited.
TEST(InstructionWalk, UnresolvableNeverShareEntryLeavesNothingToWalk) {
    ScratchTree tree;
    tree.write("shared/README", "x");
    auto result = walk({tree / "shared"}, {tree / "shared/deleted-since"});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->entries.empty());
    EXPECT_TRUE(result->refusals.empty());
    EXPECT_EQ(result->folders, 0u);
}

TEST(InstructionWalk, TenThousandFoldersAtMost) {
    ScratchTree tree;
    fs::path shared = tree.folder("shared");
    // Creates 9999 subfolders, which with the shared folder itself make exactly 10000. One more
    // brings the count to 10001 and turns the result into an error.
    for (int index = 1; index < 10000; ++index)
        fs::create_directory(shared / std::to_string(index));
    auto result = walk({shared});
    ASSERT_TRUE(result) << result.error().render();
    EXPECT_EQ(result->folders, 10000u);

    fs::create_directory(shared / "one-more");
    auto over = walk({shared});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), too_many_folders_text);
}

TEST(InstructionWalk, UnlistableFolderFailsTheWalk) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists every folder";
    ScratchTree tree;
    tree.folder("shared/closed");
    fs::permissions(tree / "shared/closed", fs::perms::none);
    auto result = walk({tree / "shared"});
    // Access is restored before the assertions, because a failing ASSERT leaves the test at once
    // and ScratchTree must still be able to remove the folder.
    fs::permissions(tree / "shared/closed", fs::perms::owner_all);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("os error"), std::string::npos);
}

// A path must exist, lie inside a shared folder both as given and once resolved, pass through no
// link below that folder and stay out of the never-share folders.
TEST(ShareablePath, AcceptsOnlyWhatLiesPlainlyInsideASharedFolder) {
    ScratchTree tree;
    fs::path shared = tree.folder("shared");
    tree.write("shared/a/doc.pdf", "x");
    tree.write("shared/private/doc.pdf", "x");
    tree.write("shared/private-not/doc.pdf", "x");
    tree.write("outside/doc.pdf", "x");
    fs::create_directory_symlink(tree / "outside", shared / "junction");
    fs::create_symlink(shared / "a/doc.pdf", shared / "a/alias.pdf");
    // This link lies outside the shared folder but leads into it, so resolving the path alone
    // would wrongly accept it.
    fs::create_directory_symlink(shared / "a", tree / "shared-alias");
    fs::create_directory_symlink(shared / "a", shared / "inner-link");
    std::vector<fs::path> folders = {shared};
    std::vector<fs::path> never = {shared / "private"};
    SharingRules rules{folders, never};

    struct Case {
        fs::path path;
        bool shareable;
    };
    // The shared folder counts as lying inside itself, so it is shareable too. In the same way the
    // never-share folder is refused along with its contents.
    Case const cases[] = {
        {shared, true},
        {shared / "a/doc.pdf", true},
        {shared / "a/./doc.pdf", true},
        {shared / "a/../a/doc.pdf", true},       // ".." that stays inside
        {shared / "../outside/doc.pdf", false},  // ".." that leads out
        {shared / "a/missing.pdf", false},       // nothing there
        {shared / "private/doc.pdf", false},     // never shared
        {shared / "private", false},
        {shared / "private-not/doc.pdf", true},  // components, not text prefixes
        {shared / "junction/doc.pdf", false},    // a linked folder
        {shared / "a/alias.pdf", false},         // a linked file
        {shared / "inner-link/doc.pdf", false},  // a link that stays inside
        {tree / "shared-alias/doc.pdf", false},  // given outside, canonical inside
        {tree / "outside/doc.pdf", false},
        {"relative/doc.pdf", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(is_shareable_path(c.path, rules), c.shareable);
    }

    // While one never-share entry cannot be resolved, nothing is shareable.
    std::vector<fs::path> broken = {shared / "private", tree / "deleted"};
    // The same document was accepted above; the unresolvable entry alone changes the answer.
    EXPECT_FALSE(is_shareable_path(shared / "a/doc.pdf", SharingRules{folders, broken}));
}

// The first path is tested against the second as the container, and equal paths count as inside. A
// trailing slash or a "." component makes no difference. "/a/bc" begins with the text "/a/b", but
// its component bc is not b, so it lies outside.
TEST(PathInside, ComparesComponents) {
    EXPECT_TRUE(path_is_inside("/a/b", "/a/b"));
    EXPECT_TRUE(path_is_inside("/a/b/c", "/a/b/"));
    EXPECT_TRUE(path_is_inside("/a/./b", "/a/b"));
    EXPECT_FALSE(path_is_inside("/a/bc", "/a/b"));
    EXPECT_FALSE(path_is_inside("/a", "/a/b"));
}

}  // namespace
}  // namespace tamsel::assistant
