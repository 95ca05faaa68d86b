#pragma once

#include "base/guarded.h"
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

    // Runs `render()` with the lock held and returns its result (a Result), or the
    // unavailable error without running it when the lock is broken. An exception from
    // `render` breaks the lock and is passed on.
    template <typename Render>
    auto run(Render&& render) {
        return m_renderer.with_lock([&](Renderer&) { return render(); });
    }

    bool is_broken() const { return m_renderer.is_poisoned(); }

  private:
    // Nothing but the right to render: the lock is the point.
    struct Renderer {};
    Guarded<Renderer> m_renderer{PoisonedText{output_unavailable_text}};
};

// The process-wide lock of all PDF rendering.
OutputLock& output_lock();

}  // namespace tamsel::output
