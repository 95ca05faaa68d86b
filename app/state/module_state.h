#pragma once

#include <memory>
#include <optional>

#include "base/guarded.h"
#include "engine/library/module_refresh_thread.h"
#include "engine/library/modules.h"

namespace tamsel {

// The catalogue of installed modules, shared with the thread that keeps it current. The
// thread is stopped before the catalogue goes.
struct ModuleState {
    std::shared_ptr<Guarded<Modules>> catalogue;
    std::optional<ModuleRefreshThread> refresh;
};

}  // namespace tamsel
