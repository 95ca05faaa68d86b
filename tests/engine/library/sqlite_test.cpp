#include "engine/library/sqlite.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace tamsel::sqlite {
namespace {

namespace fs = std::filesystem;

// A connection that is replaced while it holds cached statements must finalise them first;
// closing it with live statements would end the program.
TEST(Database, ReplacingAConnectionWithCachedStatementsClosesItCleanly) {
    auto folder = fs::temp_directory_path() / ("tamsel-sqlite-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto first = Database::open(folder / "first.sqlite", Database::Access::CreateWritable);
    auto second = Database::open(folder / "second.sqlite", Database::Access::CreateWritable);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->cached("SELECT 1"));
    ASSERT_TRUE(second->cached("SELECT 2"));
    *first = std::move(*second);
    auto statement = first->cached("SELECT 2");
    ASSERT_TRUE(statement);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tamsel::sqlite
