#pragma once

#include <chrono>

namespace tamsel {

// The moment the desktop program began to start, taken before anything of the shell exists,
// so that the time to a usable window counts the whole start.
struct Started {
    std::chrono::steady_clock::time_point instant;
};

}  // namespace tamsel
