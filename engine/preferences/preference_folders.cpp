/*
 * Works out where saved files go and answers the preferences dialog's questions about folders.
 * Settings are read only inside the store's lock, and the folder chooser runs after it is
 * released, so an open dialog does not keep others from the settings.
 */
#include "engine/preferences/preference_folders.h"

#include "base/text.h"
#include "engine/preferences/settings_store.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace tamsel {

namespace fs = std::filesystem;

fs::path effective_downloads_folder(Settings const& settings) {
    // A relative or empty folder counts as none.
    if (settings.downloads_folder && settings.downloads_folder->is_absolute())
        return *settings.downloads_folder;
    if (auto downloads = platform::downloads_folder())
        return *downloads;
    if (auto home = platform::home_folder())
        return *home / "Downloads";
    return platform::temporary_folder();
}

Result<void> check_folder_writable(fs::path const& folder) {
    std::error_code error;
    // An existing folder leaves the error clear and goes straight on to the probe.
    fs::create_directories(folder, error);
    if (error)
        return failure(folder_not_created_text);
    // The probe file is removed again when it goes out of scope; nothing is written to it.
    if (!platform::TemporaryFile::create_unique(folder, ".tmp"))
        return failure(folder_not_writable_text);
    return {};
}

// For /home/a/b where only /home exists, b and then a are stripped. A failed look at the disk
// counts as no folder, and a relative path with no existing part ends as the empty path.
fs::path nearest_existing_folder(fs::path path) {
    std::error_code error;
    // The root has no parent of its own here, so the walk ends there.
    while (!fs::is_directory(path, error) && path.has_relative_path())
        path = path.parent_path();
    return path;
}

Result<json::Value> preferences_info(SettingsStore& store, fs::path const& data_folder) {
    return store.state().with_lock([&](StoredSettings& stored) {
        json::Value reply = json::Value::object();
        reply["downloads"] = to_valid_utf8(effective_downloads_folder(stored.settings).native());
        reply["settings"] = to_valid_utf8(store.settings_path().native());
        reply["data"] = to_valid_utf8(data_folder.native());
        return reply;
    });
}

Result<json::Value> choose_preferences_folder(SettingsStore& store, FolderChooser const& choose) {
    // Only the path leaves the lock; the walk up to an existing folder touches the disk and
    // happens after the release.
    auto downloads = TRY(store.state().with_lock(
        [](StoredSettings& stored) { return effective_downloads_folder(stored.settings); }));
    FolderDialog dialog{.title = "Choose folder",
                        .start_folder = nearest_existing_folder(std::move(downloads))};
    auto chosen = TRY(choose(dialog));
    if (!chosen)
        return json::Value(nullptr);
    // Replacing bad bytes, as preferences_info does for display, would name a different folder
    // here, so such a path is an error.
    if (!is_valid_utf8(chosen->native()))
        return failure(invalid_path_text);
    return json::Value(chosen->native());
}

}  // namespace tamsel
