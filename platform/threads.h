#pragma once

#include <string_view>

namespace tamsel::platform {

// Names the calling thread for debuggers and process lists. The system keeps at most 15
// bytes of it; a longer name is cut. Failures are ignored: the name is only a help.
void set_current_thread_name(std::string_view name);

}  // namespace tamsel::platform
