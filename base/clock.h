#pragma once

#include <cstdint>

namespace tamsel {

// Whole seconds since 1970-01-01 00:00 UTC.
std::int64_t unix_seconds_now();

// Milliseconds since 1970-01-01 00:00 UTC.
std::int64_t unix_milliseconds_now();

}  // namespace tamsel
