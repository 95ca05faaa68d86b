#include "app/commands/worker_pool.h"

#include "platform/threads.h"

namespace tamsel::commands {

WorkerPool::WorkerPool(std::string thread_name, std::size_t max_threads)
    : m_thread_name(std::move(thread_name)), m_max_threads(max_threads) {}

WorkerPool::~WorkerPool() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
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
        if (m_idle < m_queue.size() && m_threads.size() < m_max_threads) {
            m_threads.emplace_back([this] { run(); });
            return;
        }
    }
    m_arrived.notify_one();
}

void WorkerPool::run() {
    platform::set_current_thread_name(m_thread_name);
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_arrived.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_queue.empty())
            return;  // stopping, and nothing is left to do
        auto work = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace tamsel::commands
