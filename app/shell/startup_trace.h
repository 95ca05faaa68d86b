#pragma once

#include <string_view>

namespace tamsel::shell {

// The steps of a start written to standard output for the start-up benchmark, as
// "tamsel-test: step <name> <ns>", where <ns> is the monotonic clock's reading
// (std::chrono::steady_clock) in nanoseconds, so that the benchmark can set every step
// beside the moment it started the process. Written only when the test harness sets
// TAMSEL_TEST_COMMANDS; otherwise `trace_step` costs one test of a flag. Any thread may
// call it.
void trace_step(std::string_view name);

}  // namespace tamsel::shell
