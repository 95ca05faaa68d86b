#include <atomic>
#include <future>
#include <mutex>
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

}  // namespace
}  // namespace tamsel::commands
