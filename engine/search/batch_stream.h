#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"

namespace tamsel {

// Items made on a thread of its own and taken in order, in batches, by the thread that made
// the stream. The index builds read and parse a module on one side while they write the
// index on the other: parsing costs about as much as writing, so a build takes the longer
// of the two instead of their sum.
//
// `produce(emit)` runs on the stream's thread and calls `emit(item)` for each item in order;
// `emit` answers false once the taker has gone, and `produce` should then return. A failure
// that `produce` returns arrives after the items emitted before it. Dropping the stream stops
// the producer at its next item and waits for it, so whatever `produce` uses must outlive
// the stream.
template <typename Item>
class BatchStream {
  public:
    using Emit = std::function<bool(Item)>;
    using Produce = std::function<Result<void>(Emit const&)>;

    explicit BatchStream(Produce produce)
        : m_produce(std::move(produce)), m_thread([this] { run(); }) {}
    BatchStream(BatchStream const&) = delete;
    BatchStream& operator=(BatchStream const&) = delete;
    ~BatchStream() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The next batch in order; an empty batch ends the stream, or the producer's failure.
    Result<std::vector<Item>> next() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_ready.empty() || m_finished; });
        if (m_ready.empty()) {
            if (m_failure)
                return failure(*m_failure);
            return std::vector<Item>{};
        }
        auto batch = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        return batch;
    }

  private:
    // Small batches keep progress and cancel prompt; few of them waiting keep a stopped
    // build from reading far ahead.
    static constexpr std::size_t batch_items = 100;
    static constexpr std::size_t max_waiting = 8;

    bool publish(std::vector<Item>& batch) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ready.size() < max_waiting || m_stopping; });
        if (m_stopping)
            return false;
        m_ready.push_back(std::move(batch));
        batch = {};
        m_changed.notify_all();
        return true;
    }

    void run() {
        std::vector<Item> batch;
        bool taken = true;
        Emit emit = [&](Item item) {
            batch.push_back(std::move(item));
            if (batch.size() == batch_items)
                taken = publish(batch);
            return taken;
        };
        auto produced = m_produce(emit);
        if (taken && !batch.empty())
            publish(batch);
        std::lock_guard lock(m_mutex);
        if (!produced)
            m_failure = std::move(produced).error();
        m_finished = true;
        m_changed.notify_all();
    }

    Produce m_produce;
    // Guarded by m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<Item>> m_ready;
    std::optional<Error> m_failure;
    bool m_finished = false;
    bool m_stopping = false;
    // Last, so that it starts after everything it uses.
    std::thread m_thread;
};

// The producer of a stream that carries on from `source`: it takes the source's items in
// order, lets `work` finish each one (returning Result<void>; a failure ends the stream with
// it) and hands it on. `source` must outlive the stream made with it.
template <typename Item, typename Work>
auto carry_on(BatchStream<Item>& source, Work work) {
    return [&source, work = std::move(work)](auto const& emit) -> Result<void> {
        while (true) {
            auto batch = TRY(source.next());
            if (batch.empty())
                return {};
            for (auto& item : batch) {
                TRY(work(item));
                if (!emit(std::move(item)))
                    return {};
            }
        }
    };
}

}  // namespace tamsel
