#include "engine/library/sqlite.h"

#include <chrono>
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

// A query on an outside file that never ends is stopped, both as a statement and in a batch;
// the connection answers again afterwards. The writer's own connection has no such bound.
TEST(Database, ReadOnlyQueriesStopAfterTheirTimeLimit) {
    auto folder = fs::temp_directory_path() / ("tamsel-sqlite-limit-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto file = folder / "outside.sqlite";
    ASSERT_TRUE(Database::open(file, Database::Access::CreateWritable)
                    ->execute("CREATE TABLE t(x); INSERT INTO t VALUES(1)"));
    auto db = Database::open(file, Database::Access::ReadOnly);
    ASSERT_TRUE(db);
    constexpr char const* endless =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT max(n) FROM r";
    auto statement = db->prepare(endless);
    ASSERT_TRUE(statement);
    auto const start = std::chrono::steady_clock::now();
    auto stepped = statement->step();
    auto const took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(stepped);
    EXPECT_EQ(stepped.error().render(), query_too_long_text);
    EXPECT_GE(took, read_query_limit);
    EXPECT_EQ(db->execute(endless).error().render(), query_too_long_text);

    auto count = db->prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(count && count->step().value());
    EXPECT_EQ(count->int64(0).value(), 1);

    // A pass over a whole module may take its own bound for as long as it runs, and the
    // reader's bound is back afterwards.
    {
        auto longer = db->allow_longer_steps(std::chrono::milliseconds(3000));
        auto again = db->prepare(endless);
        auto const begun = std::chrono::steady_clock::now();
        EXPECT_EQ(again->step().error().render(), query_too_long_text);
        EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(3000));
    }
    auto const begun = std::chrono::steady_clock::now();
    EXPECT_EQ(db->execute(endless).error().render(), query_too_long_text);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(2900));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tamsel::sqlite
