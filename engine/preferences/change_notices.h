#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tamsel {

// A channel of empty messages from any number of senders to one receiver. Notices sent while
// the receiver is busy wait in the channel; after close() the receiver still takes the
// waiting ones before it sees the channel closed.
class ChangeNotices {
  public:
    enum class Received { Notice, TimedOut, Closed };

    ChangeNotices() = default;
    ChangeNotices(ChangeNotices const&) = delete;
    ChangeNotices& operator=(ChangeNotices const&) = delete;

    // Never blocks. A notice sent after close() is dropped.
    void send();
    void close();

    // Waits for one notice without a time limit.
    Received receive();
    // Waits at most `limit` for one notice.
    Received receive_for(std::chrono::nanoseconds limit);

  private:
    template <typename Wait>
    Received take(Wait wait);

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::size_t m_waiting = 0;
    bool m_closed = false;
};

}  // namespace tamsel
