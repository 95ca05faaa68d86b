/*
 * Checks that ScratchFolder makes a private folder under a given parent and deletes it, contents
 * included, when its owner is destroyed. The owners live in an inner block, so the parent can be
 * examined after they have gone.
 */
#include "platform/scratch_folder.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

namespace fs = std::filesystem;

// Each run gets a private folder of its own, and nothing of it stays once its owner goes.
TEST(ScratchFolder, IsPrivateUniqueAndRemovedWithItsContents) {
    auto const parent =
        fs::temp_directory_path() / ("tamsel-scratch-" + std::to_string(::getpid()));
    fs::remove_all(parent);
    fs::create_directories(parent);
    fs::path kept;
    {
        auto first = ScratchFolder::create(parent, "reader-1-");
        auto second = ScratchFolder::create(parent, "reader-1-");
        ASSERT_TRUE(first && second);
        EXPECT_NE(first->path(), second->path());
        EXPECT_TRUE(first->path().filename().string().starts_with("reader-1-"));
        // Six characters follow the prefix, so the name here has 9 + 6 = 15. They keep two folders
        // with the same prefix apart.
        EXPECT_EQ(first->path().filename().string().size(), std::string("reader-1-").size() + 6);
        EXPECT_EQ(fs::status(first->path()).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_directories(first->path() / "inner");
        std::ofstream(first->path() / "inner" / "progress") << "1";
        // Ownership moves with the object, and the path stays valid while `moved` lives.
        ScratchFolder moved = std::move(*first);
        kept = moved.path();
    }
    EXPECT_FALSE(fs::exists(kept));
    // An empty parent shows that the second folder went too, not just the moved one.
    EXPECT_TRUE(fs::is_empty(parent));
    // The parent must already exist; create reports the error instead of making it.
    EXPECT_EQ(ScratchFolder::create(parent / "missing", "x").error().render(),
              "No such file or directory (os error 2)");
    fs::remove_all(parent);
}

}  // namespace
}  // namespace tamsel::platform
