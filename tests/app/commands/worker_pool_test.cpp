#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/worker_pool.h"

namespace tamsel::commands {
namespace {

TEST(WorkerPool, WorkThatWaitsDoesNotHoldUpLaterWork) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::vector<int> finished;
    std::mutex finished_mutex;
    std::promise<void> second_done;
    {
        WorkerPool pool("test", 4);
        pool.submit([&] {
            released.wait();
            std::lock_guard lock(finished_mutex);
            finished.push_back(1);
        });
        pool.submit([&] {
            {
                std::lock_guard lock(finished_mutex);
                finished.push_back(2);
            }
            second_done.set_value();
        });
        // The second task answers while the first still waits, as a dialog would.
        second_done.get_future().wait();
        release.set_value();
    }
    EXPECT_EQ(finished, (std::vector<int>{2, 1}));
}

TEST(WorkerPool, QueuedWorkRunsBeforeThePoolGoes) {
    std::atomic<int> ran = 0;
    {
        WorkerPool pool("test", 1);
        for (int index = 0; index < 100; ++index)
            pool.submit([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}

// Polls until `done` holds or a generous limit passes.
template <typename Done>
bool eventually(Done done) {
    auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

TEST(WorkerPool, ReleasesOnceAfterEachBurstOfWorkWhenQuiet) {
    constexpr auto quiet = std::chrono::milliseconds(30);
    std::atomic<int> releases = 0;
    std::atomic<int> ran = 0;
    WorkerPool pool(
        "test", 4, [&] { ++releases; }, quiet);
    // A pool that has run nothing has nothing to release.
    std::this_thread::sleep_for(quiet * 4);
    EXPECT_EQ(releases.load(), 0);

    // A burst on several threads: one release after it, by one thread.
    std::promise<void> go;
    auto started = go.get_future().share();
    for (int index = 0; index < 4; ++index)
        pool.submit([&] {
            started.wait();
            ++ran;
        });
    go.set_value();
    ASSERT_TRUE(eventually([&] { return ran == 4 && releases == 1; }));
    std::this_thread::sleep_for(quiet * 4);
    EXPECT_EQ(releases.load(), 1);

    // The next work makes it due again.
    pool.submit([&] { ++ran; });
    ASSERT_TRUE(eventually([&] { return releases == 2; }));
    EXPECT_EQ(ran.load(), 5);
}

TEST(WorkerPool, WorkThatArrivesWhileQuietRunsAtOnce) {
    // A long quiet: the waiting thread must still wake for new work, not sleep it out.
    std::atomic<int> releases = 0;
    WorkerPool pool(
        "test", 1, [&] { ++releases; }, std::chrono::hours(1));
    std::promise<void> first, second;
    pool.submit([&] { first.set_value(); });
    first.get_future().wait();
    pool.submit([&] { second.set_value(); });
    EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(releases.load(), 0);
}

}  // namespace
}  // namespace tamsel::commands
