#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace tamsel {

inline constexpr char const* poisoned_lock_text = "poisoned lock: another task failed inside";

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<std::expected<T, Error>> : std::true_type {};

// The error text of a poisoned lock where the caller's own message replaces
// `poisoned_lock_text`; the text must live as long as the lock.
struct PoisonedText {
    char const* text;
};

// A value that can only be reached while its mutex is held. A holder that leaves by an
// exception marks the value poisoned: later callers get the poisoned-lock error instead of
// data that may be half changed.
template <typename T>
class Guarded {
  public:
    Guarded() = default;
    template <typename... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : m_value(std::forward<Args>(args)...) {}
    explicit Guarded(T value) : m_value(std::move(value)) {}
    template <typename... Args>
    explicit Guarded(PoisonedText poisoned, Args&&... args)
        : m_poisoned_text(poisoned.text), m_value(std::forward<Args>(args)...) {}

    Guarded(Guarded const&) = delete;
    Guarded& operator=(Guarded const&) = delete;

    // Runs `action(value)` with the lock held. Returns its result (a Result returned by the
    // action is passed through as is), or the poisoned-lock error without running it.
    template <typename Action>
    auto with_lock(Action&& action) {
        using Returned = std::invoke_result_t<Action, T&>;
        using Out = std::conditional_t<IsResult<Returned>::value, Returned, Result<Returned>>;
        std::lock_guard lock(m_mutex);
        if (m_poisoned)
            return Out(std::unexpected(Error(m_poisoned_text)));
        try {
            if constexpr (std::is_void_v<Returned>) {
                action(m_value);
                return Out();
            } else {
                return Out(action(m_value));
            }
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

    // For locks whose poisoning is an internal invariant: a poisoned lock ends the program.
    template <typename Action>
    auto with_lock_or_abort(Action&& action) {
        using Returned = std::invoke_result_t<Action, T&>;
        std::lock_guard lock(m_mutex);
        if (m_poisoned)
            must_fail("with_lock_or_abort", m_poisoned_text, __FILE__, __LINE__);
        try {
            return action(m_value);
        } catch (...) {
            m_poisoned = true;
            throw;
        }
        if constexpr (!std::is_void_v<Returned>)
            __builtin_unreachable();
    }

    bool is_poisoned() const {
        std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

  private:
    mutable std::mutex m_mutex;
    bool m_poisoned = false;
    char const* m_poisoned_text = poisoned_lock_text;
    T m_value{};
};

}  // namespace tamsel
