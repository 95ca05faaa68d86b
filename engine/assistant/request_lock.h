#pragma once

#include <mutex>
#include <type_traits>
#include <variant>

#include "base/guarded.h"
#include "base/result.h"

namespace tamsel::assistant {

inline constexpr char const* request_running_text = "An assistant request is already running";

// The lock that every assistant action holds for its whole run; it guards no data of its own.
// An action never waits for it: a second one is refused at once. The settings import waits,
// since it only replaces the connections file once the running action has ended. A holder
// that leaves by an exception poisons it, as `Guarded` does.
class RequestLock {
  public:
    RequestLock() = default;
    RequestLock(RequestLock const&) = delete;
    RequestLock& operator=(RequestLock const&) = delete;

    // Waits for the lock and runs `action(std::monostate&)`; a poisoned lock gives the
    // poisoned-lock error without running it.
    template <typename Action>
    auto with_lock(Action&& action) {
        std::unique_lock lock(m_mutex);
        return run<Action>(lock, std::forward<Action>(action));
    }

    // Runs `action` only when the lock is free and not poisoned; otherwise fails with
    // "An assistant request is already running" (a poisoned lock is released again at once).
    template <typename Action>
    auto try_with_lock(Action&& action) {
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock() || m_poisoned)
            return Out<Action>(std::unexpected(Error(request_running_text)));
        return run<Action>(lock, std::forward<Action>(action));
    }

  private:
    template <typename Action>
    using Returned = std::invoke_result_t<Action, std::monostate&>;
    template <typename Action>
    using Out = std::conditional_t<IsResult<Returned<Action>>::value, Returned<Action>,
                                   Result<Returned<Action>>>;

    template <typename Action>
    Out<Action> run(std::unique_lock<std::mutex>&, Action&& action) {
        if (m_poisoned)
            return Out<Action>(std::unexpected(Error(poisoned_lock_text)));
        try {
            std::monostate nothing;
            if constexpr (std::is_void_v<Returned<Action>>) {
                action(nothing);
                return Out<Action>();
            } else {
                return Out<Action>(action(nothing));
            }
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

    std::mutex m_mutex;
    bool m_poisoned = false;  // guarded by m_mutex
};

}  // namespace tamsel::assistant
