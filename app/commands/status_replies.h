#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace tamsel::commands {

// What a running book operation has done so far, as the downloads dialog polls it.
struct DownloadProgress {
    bool busy = false;
    std::uint64_t received = 0;          // bytes
    std::optional<std::uint64_t> total;  // bytes, when known
    std::string message;
};

// {"busy":..,"received":..,"total":..|null,"message":".."}, keys in this order.
std::string book_download_progress_reply(DownloadProgress const& progress);

// What the preferences dialog and the update views show of the update state.
struct UpdateStatus {
    bool automatic = false;
    std::optional<std::string> kind;       // "AppImage", "deb" or "exe"; nothing for none
    std::optional<json::Ordered> release;  // the known release as its record writes it
    bool newer = false;
};

// {"current":"1.0.4","automatic":..,"kind":..,"release":..,"newer":..}, keys in this
// order, with the running version as current.
std::string update_info_reply(UpdateStatus const& status);

}  // namespace tamsel::commands
