#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace tamsel::platform {

// Names the calling thread for debuggers and process lists. The system keeps at most 15
// bytes of it; a longer name is cut. Failures are ignored: the name is only a help.
void set_current_thread_name(std::string_view name);

// Runs `work` on a new thread whose stack holds `stack_bytes`, and waits for it to end.
// Fails with the system's error, without running `work`, when the thread cannot be started.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace tamsel::platform
