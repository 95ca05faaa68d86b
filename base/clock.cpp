/*
 * Reads the system's wall clock as whole Unix seconds or milliseconds; the values can step back
 * when it is set.
 */
#include "base/clock.h"

#include <chrono>

namespace tamsel {

std::int64_t unix_seconds_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t unix_milliseconds_now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tamsel
