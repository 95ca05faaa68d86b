#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "app/updates/updates_state.h"
#include "base/result.h"

namespace tamsel::updates {

// One progress record of an installation: "Downloading" with the bytes received and the
// package's size, then once "Installing" with 0 and 0.
struct UpdateProgress {
    std::string_view stage;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};

// Hands a record to the page; a failed send is the page's loss, never the installation's.
using ProgressSink = std::function<void(UpdateProgress const&)>;

// The body of install_update: refuses at once when another installation runs ("An update is
// already in progress.", leaving that one's cancel flag alone); else clears the cancel flag,
// runs install_update_worker and clears the busy flag on every way out, also when the
// worker throws ("The update could not finish.").
Result<void> install_update(Updates& updates, ProgressSink const& progress);

// Installs the known release: its gates first (a known release, newer than the running
// version, with a package for this system, on a copy that updates itself), then the
// download and its checks, then the method of the install kind. Sets the installed flag on
// success. Every failure is a sentence that says what survived.
Result<void> install_update_worker(Updates& updates, ProgressSink const& progress);

}  // namespace tamsel::updates
