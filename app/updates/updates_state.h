#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/updates/install_kind.h"
#include "app/updates/update_errors.h"
#include "app/updates/update_manifest.h"
#include "app/updates/update_source.h"
#include "base/guarded.h"
#include "base/result.h"

namespace tamsel::updates {

// The user's update choices as "updates.json" holds them.
struct UpdateSettings {
    bool automatic = false;        // the daily automatic check is wanted
    std::uint64_t last_check = 0;  // Unix seconds of the last check past the daily gate

    bool operator==(UpdateSettings const&) const = default;
};

// The settings file's text: {"automatic":…,"last_check":…}, compact, in this order.
std::string update_settings_json(UpdateSettings const& settings);

// The file read whole: an object with a boolean "automatic" and an unsigned 64-bit
// "last_check", other members ignored. A missing, unreadable or unparsable file gives the
// defaults (off, never checked).
UpdateSettings read_update_settings(std::filesystem::path const& file);

// The updater's managed state. The settings and the known release have a lock each, which
// no code holds together; the flags are atomics.
struct Updates {
    // Constant after construction.
    InstallKind kind = InstallKind::None;
    std::filesystem::path executable;  // the running program's file (for an AppImage, the image)
    UpdateSource source;
    std::filesystem::path settings_file;    // "updates.json"; empty when no folder was found
    std::filesystem::path download_folder;  // where packages are downloaded; empty likewise
    // The administrator prompt that runs dpkg for a deb installation. A test build may name a
    // stand-in in $TAMSEL_TEST_PKEXEC.
    std::filesystem::path pkexec = "/usr/bin/pkexec";

    // Guarded. A poisoned lock answers the invalid text.
    Guarded<UpdateSettings> settings{PoisonedText{update_invalid}};
    Guarded<std::optional<Release>> release{PoisonedText{update_invalid}};

    // Set by cancel_update, cleared when an installation starts.
    std::atomic<bool> cancel = false;
    // An install_update command runs.
    std::atomic<bool> busy = false;
    // An update was installed since the program started; restart_update needs it.
    std::atomic<bool> installed = false;
};

// The state as the program starts it: "updates.json" in the roaming product folder, packages
// in "updates" of the local product folder. A folder that cannot be found leaves its path
// empty (and the settings at their defaults); without both the install kind is none. Leftover
// packages and replacement files of ended processes are removed first.
std::unique_ptr<Updates> start_updates(UpdateSource source, Installation installation);

// Writes "updates.json" beside-then-replace with these values; the caller holds the settings
// lock. Fails with "Could not save update settings." (or the invalid text when there is no
// settings file, or the write itself fails), leaving the old file whole.
Result<void> save_update_settings(Updates const& updates, std::uint64_t last_check, bool automatic);

// Saves the new choice with the stored last check and, once saved, keeps it.
Result<void> set_automatic_updates(Updates& updates, bool automatic);

// The reply of update_info: {"current","automatic","kind","release","newer"}, compact.
Result<std::string> update_info_json(Updates& updates);

}  // namespace tamsel::updates
