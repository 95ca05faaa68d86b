#include "engine/library/update_flag.h"

namespace tamsel {

namespace {

// One flag for the whole process, false at start.
std::atomic<bool> installing{false};

}  // namespace

bool update_installing() {
    return installing.load(std::memory_order_acquire);
}

UpdateInstallingScope::UpdateInstallingScope() {
    installing.store(true, std::memory_order_release);
}

UpdateInstallingScope::~UpdateInstallingScope() {
    installing.store(false, std::memory_order_release);
}

}  // namespace tamsel
