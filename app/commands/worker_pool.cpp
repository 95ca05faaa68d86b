/*
 * Runs queued work on threads started on demand, and calls the release function after a quiet
 * spell. submit() queues under m_mutex, then starts a thread or wakes one; each thread loops in
 * run(), taking from the front and working unlocked. The idle count and both flags share that
 * mutex.
 */
#include "app/commands/worker_pool.h"

#include <malloc.h>

#include <utility>

#include "platform/threads.h"

namespace tamsel::commands {

void release_free_memory() {
    ::malloc_trim(0);
}

WorkerPool::WorkerPool(std::string thread_name, std::size_t max_threads,
                       std::function<void()> release, std::chrono::milliseconds quiet)
    : m_thread_name(std::move(thread_name)),
      m_max_threads(max_threads),
      m_release(std::move(release)),
      m_quiet(quiet) {}

WorkerPool::~WorkerPool() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Taken out so that the joins run unlocked: each thread needs m_mutex to leave its wait.
        threads = std::move(m_threads);
    }
    m_arrived.notify_all();
    for (auto& thread : threads)
        thread.join();
}

void WorkerPool::submit(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
        // A woken thread counts as idle until it holds the mutex, so idle threads are compared
        // with the queue's length: one idle and two queued starts another.
        if (m_idle < m_queue.size() && m_threads.size() < m_max_threads) {
            m_threads.emplace_back([this] { run(); });
            return;
        }
    }
    m_arrived.notify_one();
}

void WorkerPool::run() {
    platform::set_current_thread_name(m_thread_name);
    auto const has_work = [this] { return m_stopping || !m_queue.empty(); };
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        bool woken = true;
        if (m_release_due)
            woken = m_arrived.wait_for(lock, m_quiet, has_work);
        else
            m_arrived.wait(lock, has_work);
        --m_idle;
        if (!woken) {
            // Quiet since the last work; another idle thread may have released already.
            if (std::exchange(m_release_due, false)) {
                lock.unlock();
                m_release();
                lock.lock();
            }
            continue;
        }
        // Stopping alone does not end a thread; the queue is drained first.
        if (m_queue.empty())
            return;  // stopping, and nothing is left to do
        auto work = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        work();
        lock.lock();
        m_release_due = true;
    }
}

}  // namespace tamsel::commands
