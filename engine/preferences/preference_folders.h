#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "engine/preferences/settings.h"

namespace tamsel {

class SettingsStore;

inline constexpr char const* folder_not_created_text =
    "This folder cannot be created. Choose another folder.";
inline constexpr char const* folder_not_writable_text =
    "This folder cannot be written. Choose another folder.";

// The folder that files saved for the user go to: `downloads_folder` when it is an absolute
// path, else the system's Downloads folder, else "Downloads" in the home folder, else the
// temporary folder. Never fails and does not look at the disk.
std::filesystem::path effective_downloads_folder(Settings const& settings);

// Creates the folder with its parents, then creates and removes an empty probe file in it.
// Fails with folder_not_created_text or folder_not_writable_text; the system's error is
// dropped. The folder stays when it could be created.
Result<void> check_folder_writable(std::filesystem::path const& folder);

// The nearest existing folder on the way up from `path`, or the last path tried when none
// exists.
std::filesystem::path nearest_existing_folder(std::filesystem::path path);

// The reply of the preferences dialog's "where are my files" question: an object with
// "data" (the data folder the document library uses), "downloads" (the effective downloads
// folder) and "settings" (the settings file). Paths that are not valid UTF-8 are shown with
// U+FFFD in place of the bad bytes. Fails only on a poisoned settings lock.
Result<json::Value> preferences_info(SettingsStore& store,
                                     std::filesystem::path const& data_folder);

// What the folder chooser is asked to show.
struct FolderDialog {
    std::string title;
    std::filesystem::path start_folder;
};

// Shows a folders-only chooser without an owner window and blocks until the user answers:
// the chosen folder, nothing when the user cancelled, or the failure of the dialog's task.
using FolderChooser =
    std::function<Result<std::optional<std::filesystem::path>>(FolderDialog const&)>;

// Lets the user pick a folder, starting at the nearest existing folder of the effective
// downloads folder, and stores nothing. Replies the chosen path as a JSON string or null
// when cancelled. The settings lock is held only while the start folder is worked out, so
// this belongs on a blocking worker thread.
Result<json::Value> choose_preferences_folder(SettingsStore& store, FolderChooser const& choose);

}  // namespace tamsel
