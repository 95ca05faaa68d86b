// The settings file actions of the Preferences dialog: export everything the user chose to a
// file, import such a file, or reset everything to the defaults. An import or reset that fails
// half-way restores the earlier state itself. The dialogs run on the main thread while this
// worker waits, with no lock held.
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/handlers.h"
#include "app/preferences/settings_transfer.h"
#include "app/shell/shell.h"
#include "base/guarded.h"
#include "engine/documents/options_store.h"
#include "engine/library/modules.h"
#include "engine/preferences/preference_folders.h"
#include "platform/files.h"

namespace tamsel::commands {

namespace fs = std::filesystem;

namespace {

constexpr char const* filter_name = "Orvelle Tamsel settings";
constexpr char const* proposed_name = "Orvelle-Tamsel-settings.json";
constexpr std::size_t import_limit = 4'000'000;

constexpr char const* too_large_text = "This settings file is too large. Nothing was changed.";
constexpr char const* unreadable_text = "Could not read the settings file. Nothing was changed.";
constexpr char const* missing_folder_text = "A module folder is unavailable. Nothing was changed.";

// The error's text alone: the texts of the file system and of other parts pass unchanged.
template <typename T>
Result<T> alone(Result<T> result) {
    if (!result)
        return std::unexpected(message_alone(result.error()));
    return result;
}

std::string settings_reply(Settings const& settings) {
    auto value = settings.to_value();
    json::Value reply = json::Value::object();
    reply["settings"] = value ? std::move(*value) : json::Value(nullptr);
    return json::to_compact(reply);
}

Answer export_settings(Call& call, Settings current, fs::path const& start) {
    auto chosen = call.shell()
                      .save_file({.title = {},
                                  .filter = shell::FileFilter{filter_name, "json"},
                                  .default_name = proposed_name,
                                  .start_folder = start.string()})
                      .get();
    if (!chosen)
        return null_answer();
    auto bundle = TRY(collect_settings_export(call.app, std::move(current)));
    auto text = TRY(bundle.write_pretty());
    fs::path target(*chosen);
    if (!target.has_parent_path())
        return failure("Choose a folder.");
    auto temporary = TRY(alone(
        platform::TemporaryFile::create_unique(target.parent_path(), ".settings-export-", ".tmp")));
    TRY(alone(temporary.write(text)));
    TRY(alone(temporary.sync_and_close()));
    if (auto moved = std::move(temporary).persist(target); !moved)
        return failure("failed to persist temporary file: " + moved.error().message());
    json::Value reply = json::Value::object();
    reply["path"] = *chosen;
    return json::to_compact(reply);
}

// The chosen file's bundle, or null when the dialog was dismissed. Only a regular file is
// read, and never more than one byte past the limit, so a FIFO, a device or a file that grows
// while it is read cannot get past the size check.
Result<std::optional<Bundle>> bundle_to_import(Call& call, fs::path const& start) {
    auto chosen = call.shell()
                      .open_file({.filter = shell::FileFilter{filter_name, "json"},
                                  .start_folder = start.string()})
                      .get();
    if (!chosen)
        return std::nullopt;
    std::error_code error;
    auto status = fs::status(*chosen, error);
    if (error)
        return failure(error.message());
    if (!fs::is_regular_file(status))
        return failure(unreadable_text);
    auto read = platform::read_regular_file(*chosen, import_limit);
    if (read && read->too_large)
        return failure(too_large_text);
    if (!read)
        return failure(unreadable_text);
    return std::optional<Bundle>(TRY(import_settings_file(read->bytes)));
}

Result<Bundle> reset_bundle(Call& call, fs::path const& data_folder) {
    auto bundle = TRY(collect_settings_export(call.app, Settings{}));
    bundle.settings = Settings{};
    bundle.library = Options::defaults();
    bundle.hidden_documents.clear();
    bundle.notes_backup = data_folder / "backups";
    bundle.assistant = json::Value::object();
    bundle.automatic_updates = false;
    return bundle;
}

bool folders_exist(std::vector<fs::path> const& folders) {
    return std::ranges::all_of(folders, [](fs::path const& folder) {
        std::error_code error;
        return fs::is_directory(folder, error);
    });
}

// Applies a checked bundle under the settings lock, writes its settings, then gives the
// module catalogue the new folders and hidden built-ins. A failed apply or save is rolled back
// by applying the state gathered before it.
Answer apply_import(Call& call, Bundle bundle, Store& store, fs::path const& data_folder) {
    if (auto valid = validate_options(bundle.library, data_folder); !valid)
        return failure(valid.error().message() + ". Nothing was changed.");
    if (!store.saving())
        return failure("Settings cannot be saved.");
    TRY(check_folder_writable(bundle.notes_backup));
    TRY(check_folder_writable(effective_downloads_folder(bundle.settings)));
    if (!folders_exist(bundle.settings.extra_folders))
        return failure(missing_folder_text);
    auto* modules = TRY(modules_state(call));
    auto const& settings_path = store.settings().settings_path();

    return store.settings().state().with_lock([&](StoredSettings& stored) -> Answer {
        auto previous = TRY(collect_settings_export(call.app, stored.settings));
        auto applied = apply_settings_bundle(call.app, bundle);
        if (applied)
            applied = alone(bundle.settings.save_file(settings_path));
        if (!applied) {
            auto first = applied.error().message();
            if (auto restored = apply_settings_bundle(call.app, previous); !restored)
                return failure("Could not restore settings: " + first +
                               ". Recovery also failed: " + restored.error().message());
            return failure("Could not restore settings: " + first +
                           ". Previous settings restored.");
        }
        // The file holds the new settings now; the held copy follows before the catalogue's
        // lock is taken, so that a poisoned catalogue cannot leave the saver with the old
        // settings to write back over the file.
        auto reply = settings_reply(bundle.settings);
        auto hidden_books = bundle.settings.hidden_books;
        auto extra_folders = bundle.settings.extra_folders;
        stored.settings = std::move(bundle.settings);
        TRY(modules->with_lock([&](Modules& catalogue) {
            std::vector<fs::path> roots{data_folder / "modules"};
            roots.insert(roots.end(), extra_folders.begin(), extra_folders.end());
            catalogue.set_folders(std::move(roots));
            catalogue.set_hidden_builtins(std::move(hidden_books));
        }));
        (void)call.shell().emit(shell::EventTarget::all(), "books-changed", json::Value());
        return reply;
    });
}

}  // namespace

Answer settings_file(Call& call) {
    auto action = TRY(call.arguments().text("action"));
    auto* store = TRY(store_state(call));
    auto current = TRY(store->settings().state().with_lock(
        [](StoredSettings& stored) { return stored.settings; }));
    auto start = effective_downloads_folder(current);
    if (action != "reset")
        TRY(check_folder_writable(start));
    auto* documents = TRY(managed(call.app.documents, "Documents", call.name()));
    auto data_folder = documents->folder;

    if (action == "export")
        return export_settings(call, std::move(current), start);
    if (action == "import") {
        auto bundle = TRY(bundle_to_import(call, start));
        if (!bundle)
            return null_answer();
        return apply_import(call, std::move(*bundle), *store, data_folder);
    }
    if (action == "reset")
        return apply_import(call, TRY(reset_bundle(call, data_folder)), *store, data_folder);
    return failure("Unknown settings action.");
}

}  // namespace tamsel::commands
