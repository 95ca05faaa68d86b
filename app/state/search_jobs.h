#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "base/guarded.h"

namespace tamsel {

// The cancel flag of each window's running search, by window label. A search sets its
// window's entry when it starts; cancelling sets the flag, which the search watches.
struct SearchJobs {
    Guarded<std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>>> running;
};

}  // namespace tamsel
