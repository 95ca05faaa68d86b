/*
 * Reports a broken invariant on standard error, flushes it, then aborts without unwinding the
 * stack.
 */
#include "base/result.h"

namespace tamsel {

void must_fail(char const* expression, std::string const& message, char const* file, int line) {
    std::fprintf(stderr, "%s:%d: %s failed: %s\n", file, line, expression, message.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tamsel
