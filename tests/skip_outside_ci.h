#pragma once

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace tamsel::testing {

// True in a CI run: the variable CI is set to anything but "", "0" or "false". CI sets
// CI=true; a developer may set it to check that nothing would be skipped there.
inline bool in_ci() {
    char const* value = std::getenv("CI");
    if (!value)
        return false;
    std::string_view const text(value);
    return !text.empty() && text != "0" && text != "false";
}

}  // namespace tamsel::testing

// For a test whose requirement (a Debian package, a program on PATH) is missing: the test
// fails in CI, where every requirement is installed, and is skipped elsewhere with the reason.
// Use it in the test body or SetUp; it returns from the function.
#define SKIP_OUTSIDE_CI(reason)                                         \
    do {                                                                \
        if (::tamsel::testing::in_ci())                                 \
            FAIL() << reason << " (required in CI: run scripts/setup)"; \
        GTEST_SKIP() << reason;                                         \
    } while (false)
