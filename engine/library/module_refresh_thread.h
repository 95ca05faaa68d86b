#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "base/guarded.h"
#include "base/result.h"

namespace tamsel {

class Modules;

// How often the refresh thread brings the catalogue in line with the folders. Unchanged
// files cost one size-and-time query each, which keeps this affordable.
inline constexpr std::chrono::milliseconds module_refresh_interval{500};

// The thread that keeps the catalogue current: a first refresh at start, then one every
// interval, skipped while an update is being installed or after a thread failed inside the
// catalogue's lock. The thread shares the state; destroying this object stops the thread at
// once (it does not wait out its sleep) and joins it.
class ModuleRefreshThread {
  public:
    // Starts the thread and returns once the thread holds the catalogue's lock for its
    // first refresh: start-up goes on while that refresh runs, and every user of the
    // catalogue waits for it. Fails when the thread ends without getting there (the lock is
    // poisoned).
    static Result<ModuleRefreshThread> start(
        std::shared_ptr<Guarded<Modules>> state,
        std::chrono::milliseconds interval = module_refresh_interval);

    ModuleRefreshThread(ModuleRefreshThread&&) noexcept = default;
    ModuleRefreshThread& operator=(ModuleRefreshThread&&) noexcept = default;
    ~ModuleRefreshThread() = default;

  private:
    explicit ModuleRefreshThread(std::jthread thread) : m_thread(std::move(thread)) {}

    std::jthread m_thread;
};

}  // namespace tamsel
