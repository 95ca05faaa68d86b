/*
 * Swaps descriptor 2 for the null device and back, keeping the original in m_saved meanwhile.
 */
#include "platform/standard_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tamsel::platform {

QuietStandardError::QuietStandardError() {
    int const null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    std::fflush(stderr);
    // At 3 or above, so the copy cannot land on a standard stream that is closed.
    m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_saved >= 0)
        ::dup2(null, STDERR_FILENO);
    ::close(null);
}

QuietStandardError::~QuietStandardError() {
    if (m_saved < 0)
        return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
}

}  // namespace tamsel::platform
