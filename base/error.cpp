/*
 * Builds and renders error chains, outermost message first, and turns operating-system error
 * numbers into errors.
 */
#include "base/error.h"

#include <cstring>

namespace tamsel {

std::string Error::render() const {
    std::string text = m_message;
    for (auto const& cause : m_causes) {
        text += ": ";
        text += cause;
    }
    return text;
}

Error Error::with_context(std::string message) const& {
    Error copy = *this;
    // std::move picks the && overload, which does the work on the copy; a plain call would land
    // here again without end.
    return std::move(copy).with_context(std::move(message));
}

Error Error::with_context(std::string message) && {
    std::vector<std::string> causes;
    causes.reserve(m_causes.size() + 1);
    // The old message goes ahead of its own causes: "open" caused by "denied", wrapped in "load",
    // renders as "load: open: denied".
    causes.push_back(std::move(m_message));
    for (auto& cause : m_causes)
        causes.push_back(std::move(cause));
    return Error(std::move(message), std::move(causes));
}

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not live in the buffer.
    char const* message = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

Error os_error(int error_number) {
    return Error(os_error_text(error_number));
}

}  // namespace tamsel
