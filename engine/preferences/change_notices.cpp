/*
 * Counts notices under one mutex and wakes the receiver through a condition variable. Both receive
 * functions share take and differ only in how they wait.
 */
#include "engine/preferences/change_notices.h"

namespace tamsel {

void ChangeNotices::send() {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        ++m_waiting;
    }
    m_arrived.notify_one();
}

void ChangeNotices::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_arrived.notify_all();
}

template <typename Wait>
ChangeNotices::Received ChangeNotices::take(Wait wait) {
    std::unique_lock lock(m_mutex);
    bool ready = wait(lock, [&] { return m_waiting > 0 || m_closed; });
    // The count is tested before the closed flag: with two notices left after close, two calls
    // give Notice and the third gives Closed.
    if (m_waiting > 0) {
        --m_waiting;
        return Received::Notice;
    }
    return ready ? Received::Closed : Received::TimedOut;
}

ChangeNotices::Received ChangeNotices::receive() {
    return take([&](auto& lock, auto done) {
        m_arrived.wait(lock, done);
        return true;
    });
}

ChangeNotices::Received ChangeNotices::receive_for(std::chrono::nanoseconds limit) {
    return take([&](auto& lock, auto done) { return m_arrived.wait_for(lock, limit, done); });
}

}  // namespace tamsel
