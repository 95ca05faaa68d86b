/*
 * Checks that Guarded lets one holder at a time reach its value and refuses further access once a
 * holder has left by an exception. with_lock reports that refusal as a failed Result, while
 * with_lock_or_abort ends the program.
 */
#include "base/guarded.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(Guarded, PassesResultsThroughAndSerialisesHolders) {
    Guarded<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Eight threads of 1000 increments must give exactly 8000; overlapping increments
            // could lose some.
            for (int i = 0; i < 1000; ++i)
                ASSERT_TRUE(counter.with_lock([](int& value) { ++value; }));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter.with_lock([](int& value) { return value; }).value(), 8000);

    // A callback that itself returns a Result has its failure handed back directly, and an
    // ordinary failure does not poison the lock.
    auto inner = counter.with_lock([](int&) -> Result<int> { return failure("inner failure"); });
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error().render(), "inner failure");
    EXPECT_FALSE(counter.is_poisoned());
}

TEST(Guarded, HolderLeavingByExceptionPoisonsTheLock) {
    Guarded<std::vector<int>> values;
    EXPECT_THROW(values.with_lock([](std::vector<int>& v) {
        v.push_back(1);
        throw std::runtime_error("failed half way");
    }),
                 std::runtime_error);
    EXPECT_TRUE(values.is_poisoned());
    bool ran = false;
    auto after = values.with_lock([&](std::vector<int>&) { ran = true; });
    ASSERT_FALSE(after);
    // The callback must not run at all, since the value may have been left half changed.
    EXPECT_FALSE(ran);
    EXPECT_EQ(after.error().render(), "poisoned lock: another task failed inside");
}

TEST(Guarded, PoisonedLockGivesTheCallersOwnText) {
    Guarded<int> value(PoisonedText{"Document output is unavailable"}, 1);
    EXPECT_THROW(value.with_lock([](int&) { throw 1; }), int);
    auto after = value.with_lock([](int& v) { return v; });
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().render(), "Document output is unavailable");
}

TEST(GuardedDeathTest, AbortingLockEndsTheProgramWhenPoisoned) {
    Guarded<int> value(1);
    EXPECT_THROW(value.with_lock([](int&) { throw 1; }), int);
    // EXPECT_DEATH runs the call in a child process and matches its standard error, so the test
    // program itself goes on.
    EXPECT_DEATH(value.with_lock_or_abort([](int& v) { return v; }), "poisoned lock");
}

}  // namespace
}  // namespace tamsel
