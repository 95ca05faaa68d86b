#include "app/shell/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tamsel::shell {

void trace_step(std::string_view name) {
    static bool const enabled = std::getenv("TAMSEL_TEST_COMMANDS") != nullptr;
    if (!enabled)
        return;
    auto const now = std::chrono::steady_clock::now().time_since_epoch();
    // One call of printf per line, so that lines of several threads do not interleave.
    std::printf("tamsel-test: step %.*s %lld\n", static_cast<int>(name.size()), name.data(),
                static_cast<long long>(std::chrono::nanoseconds(now).count()));
    std::fflush(stdout);
}

}  // namespace tamsel::shell
