#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamsel::commands {

// Hands the pages that the allocator holds free back to the system. The program's threads
// share one allocation arena besides the main thread's, and what the work of a burst (the
// start's first commands, a search) freed would otherwise stay resident while the program
// sits idle.
void release_free_memory();

// How long a pool has had no work, after work, before it releases: longer than the gaps
// between the calls of one burst, so that a busy session does not release after each call.
inline constexpr std::chrono::milliseconds quiet_before_release{2000};

// Threads that run submitted work in submission order. A thread is started only when work
// arrives and every thread is busy, up to `max_threads`; after that, work waits its turn.
// Once work has run and then no work has come for `quiet`, one idle thread calls `release`
// (once; the next work makes it due again). Destroying the pool lets the queued work finish
// and joins every thread, so work must not wait for the main thread's event loop unless that
// loop outlives the pool.
class WorkerPool {
  public:
    WorkerPool(std::string thread_name, std::size_t max_threads,
               std::function<void()> release = release_free_memory,
               std::chrono::milliseconds quiet = quiet_before_release);
    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;
    ~WorkerPool();

    // Any thread. Never blocks on running work.
    void submit(std::function<void()> work);

  private:
    void run();

    // Constant after construction.
    std::string const m_thread_name;
    std::size_t const m_max_threads;
    std::function<void()> const m_release;
    std::chrono::milliseconds const m_quiet;

    // Guarded by m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_release_due = false;  // work has run since the last release
    bool m_stopping = false;
};

// The pools of the asynchronous commands: the runtime's workers for short work, and the
// blocking pool for work that may wait a long time on a dialog, the disk or the network.
// The blocking pool may grow large, so that an open dialog never holds up other calls.
struct WorkerPools {
    WorkerPool runtime{"async-worker", std::max(2u, std::thread::hardware_concurrency())};
    WorkerPool blocking{"blocking", 512};
};

}  // namespace tamsel::commands
