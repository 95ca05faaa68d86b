#include "platform/threads.h"

#include <pthread.h>
#include <string>

namespace tamsel::platform {

// Linux refuses names of more than 15 bytes (plus the terminating zero).
constexpr std::size_t max_thread_name_bytes = 15;

void set_current_thread_name(std::string_view name) {
    std::string text(name.substr(0, max_thread_name_bytes));
    ::pthread_setname_np(::pthread_self(), text.c_str());
}

}  // namespace tamsel::platform
