#pragma once

#include <mutex>
#include <type_traits>

#include "base/result.h"

namespace tamsel::output {

inline constexpr char const* output_unavailable_text =
    "Document output is unavailable; restart the program";

// Lets one PDF rendering run at a time; a second one waits. A rendering that leaves by an
// unexpected failure (an exception) while it holds the lock breaks it: every later rendering
// fails at once with output_unavailable_text until the program restarts, since the failed
// one may have left shared state half changed.
class OutputLock {
  public:
    OutputLock() = default;
    OutputLock(OutputLock const&) = delete;
    OutputLock& operator=(OutputLock const&) = delete;

    // Runs `render()` with the lock held and returns its result, or the unavailable error
    // without running it when the lock is broken. An exception from `render` breaks the lock
    // and is passed on.
    template <typename Render>
    std::invoke_result_t<Render> run(Render&& render) {
        std::lock_guard lock(m_mutex);
        if (m_broken)
            return failure(output_unavailable_text);
        try {
            return render();
        } catch (...) {
            m_broken = true;
            throw;
        }
    }

    bool is_broken() const {
        std::lock_guard lock(m_mutex);
        return m_broken;
    }

  private:
    mutable std::mutex m_mutex;
    bool m_broken = false;
};

// The process-wide lock of all PDF rendering.
OutputLock& output_lock();

}  // namespace tamsel::output
