/*
 * Builds the updater's shared state at start and keeps the user's settings in step between memory
 * and disk. start_updates finds the folders, loads the settings and clears leftovers;
 * set_automatic_updates later writes the file first and changes memory only once that has worked.
 * update_info_json only reads, copying each guarded value under its own lock, one after the other.
 * Settings that cannot be read give the defaults, while a failed save is reported.
 */
#include "app/updates/updates_state.h"

#include <cstdlib>
#include <system_error>

#include "app/updates/stale_update_files.h"
#include "base/json.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "update_build_settings.h"

namespace tamsel::updates {

namespace fs = std::filesystem;

namespace {

constexpr char const* not_saved_text = "Could not save update settings.";
constexpr char const* settings_file_name = "updates.json";

}  // namespace

std::string update_settings_json(UpdateSettings const& settings) {
    return std::string("{\"automatic\":") + (settings.automatic ? "true" : "false") +
           ",\"last_check\":" + std::to_string(settings.last_check) + "}";
}

UpdateSettings read_update_settings(fs::path const& file) {
    auto const text = platform::read_file(file);
    if (!text)
        return {};
    auto const value = json::parse(*text);
    if (!value || !value->is_object())
        return {};
    auto const automatic = value->find("automatic");
    auto const last_check = value->find("last_check");
    // One bad member discards the whole file: a "last_check" of -1 or 1.5 is not unsigned, so
    // "automatic" falls back to off as well.
    if (automatic == value->end() || !automatic->is_boolean() || last_check == value->end() ||
        !last_check->is_number_unsigned())
        return {};
    return {.automatic = automatic->get<bool>(), .last_check = last_check->get<std::uint64_t>()};
}

std::unique_ptr<Updates> start_updates(UpdateSource source, Installation installation) {
    auto updates = std::make_unique<Updates>();
    updates->source = std::move(source);
    updates->executable = std::move(installation.executable);
#if TAMSEL_UPDATE_TEST_SOURCE
    if (char const* pkexec = std::getenv("TAMSEL_TEST_PKEXEC"); pkexec && *pkexec)
        updates->pkexec = pkexec;
#endif
    auto const roaming = platform::roaming_product_folder();
    auto const local = platform::local_product_folder();
    if (roaming) {
        updates->settings_file = *roaming / settings_file_name;
        MUST(updates->settings.with_lock([&](UpdateSettings& settings) {
            settings = read_update_settings(updates->settings_file);
        }));
    }
    if (local)
        updates->download_folder = *local / "updates";
    // Without both folders nothing can be downloaded or remembered: this copy then updates
    // from the download page only.
    if (roaming && local) {
        updates->kind = installation.kind;
        remove_stale_update_files(updates->download_folder, package_prefix);
    }
    // For these two kinds leftovers are sought beside the program file itself. When a folder was
    // missing, the kind is still None here and the step is skipped.
    if (updates->kind == InstallKind::AppImage || updates->kind == InstallKind::Exe)
        remove_stale_update_files(updates->executable.parent_path(), replacement_prefix);
    return updates;
}

Result<void> save_update_settings(Updates const& updates, std::uint64_t last_check,
                                  bool automatic) {
    auto const folder = updates.settings_file.parent_path();
    // An empty settings_file has an empty parent, so a copy without a roaming folder stops here
    // before touching the disk.
    if (folder.empty())
        return failure(update_invalid);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return failure(not_saved_text);
    // The temporary file shares the target's folder, so taking the target's name does not have to
    // cross file systems.
    auto file =
        platform::TemporaryFile::create_exclusive(folder / (".tmp" + platform::random_name(6)));
    if (!file)
        return failure(not_saved_text);
    // Every failure from here on deletes the temporary file with `file`.
    if (!file->write(update_settings_json({.automatic = automatic, .last_check = last_check})))
        return failure(update_invalid);
    // The contents are synced before the file takes the target's name; in the other order a crash
    // could leave "updates.json" without its data.
    if (!file->sync_and_close())
        return failure(not_saved_text);
    if (!std::move(*file).persist(updates.settings_file))
        return failure(not_saved_text);
    return {};
}

Result<void> set_automatic_updates(Updates& updates, bool automatic) {
    // One lock spans the save and the change in memory, so last_check cannot move between being
    // read and being written. A failed save returns through TRY before the assignment, and memory
    // keeps the old choice.
    return updates.settings.with_lock([&](UpdateSettings& settings) -> Result<void> {
        TRY(save_update_settings(updates, settings.last_check, automatic));
        settings.automatic = automatic;
        return {};
    });
}

Result<std::string> update_info_json(Updates& updates) {
    // The release is copied out, so its lock is released before the settings lock is taken.
    auto const release =
        TRY(updates.release.with_lock([](std::optional<Release>& known) { return known; }));
    auto const automatic = TRY(
        updates.settings.with_lock([](UpdateSettings& settings) { return settings.automatic; }));
    bool newer = false;
    if (release && !release->missing_for_this_system) {
        // A version that cannot be compared counts as not newer instead of failing the whole
        // reply.
        auto const compared = is_newer_release(release->version);
        newer = compared && *compared;
    }
    auto const kind = install_kind_name(updates.kind);
    std::string out = "{\"current\":";
    json::append_string(out, running_version());
    out += std::string(",\"automatic\":") + (automatic ? "true" : "false") + ",\"kind\":";
    if (kind)
        json::append_string(out, *kind);
    else
        out += "null";
    out += ",\"release\":" + Release::to_json(release) +
           ",\"newer\":" + (newer ? "true" : "false") + "}";
    return out;
}

}  // namespace tamsel::updates
