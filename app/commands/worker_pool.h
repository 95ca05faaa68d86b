#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamsel::commands {

// Threads that run submitted work in submission order. A thread is started only when work
// arrives and every thread is busy, up to `max_threads`; after that, work waits its turn.
// Destroying the pool lets the queued work finish and joins every thread, so work must not
// wait for the main thread's event loop unless that loop outlives the pool.
class WorkerPool {
  public:
    WorkerPool(std::string thread_name, std::size_t max_threads);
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

    // Guarded by m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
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
