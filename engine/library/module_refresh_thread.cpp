#include "engine/library/module_refresh_thread.h"

#include <condition_variable>
#include <future>
#include <mutex>

#include "engine/library/module_operations.h"
#include "engine/library/modules.h"
#include "engine/library/update_flag.h"

namespace tamsel {

namespace {

void module_refresh_loop(std::stop_token stop, std::shared_ptr<Guarded<Modules>> state,
                         std::promise<void> started, std::chrono::milliseconds interval) {
    // The start-up routine is told while the lock is already held, before the first
    // refresh, so that it goes on at once and commands queue behind that refresh.
    // A lock poisoned before the first refresh sends nothing: the promise breaks as the
    // thread ends and start-up fails instead of waiting for ever. A refresh that throws
    // leaves the lock poisoned and ends the thread, never the program.
    try {
        auto first = state->with_lock([&](Modules& modules) {
            started.set_value();
            modules.rescan();
        });
        if (!first)
            return;
    } catch (...) {
        return;
    }

    std::mutex sleep_mutex;
    std::condition_variable_any wake;
    while (true) {
        {
            std::unique_lock lock(sleep_mutex);
            wake.wait_for(lock, stop, interval, [] { return false; });
        }
        if (stop.stop_requested())
            return;
        if (update_installing())
            continue;
        // The file work runs outside the lock, so commands never wait for it. A poisoned
        // lock leaves the catalogue as it is; the thread keeps waking.
        try {
            (void)refresh_catalogue(*state);
        } catch (...) {
            return;
        }
    }
}

}  // namespace

Result<ModuleRefreshThread> ModuleRefreshThread::start(std::shared_ptr<Guarded<Modules>> state,
                                                       std::chrono::milliseconds interval) {
    std::promise<void> started;
    auto handshake = started.get_future();
    std::jthread thread(module_refresh_loop, std::move(state), std::move(started), interval);
    try {
        handshake.get();
    } catch (std::future_error const&) {
        return failure("The module refresh could not start");
    }
    return ModuleRefreshThread(std::move(thread));
}

}  // namespace tamsel
