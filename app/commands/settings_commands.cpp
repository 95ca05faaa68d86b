// The settings and session commands. Every window keeps its own copy of the settings; these
// commands are how a window reads the held settings, changes them without undoing what
// another window changed, and shares a small reading state with the other windows. Each
// command that changes the settings writes the file itself, at once, under the settings
// lock.
#include <filesystem>

#include "app/commands/handlers.h"
#include "app/shell/shell.h"
#include "engine/library/module_operations.h"
#include "engine/library/modules.h"
#include "engine/preferences/json_equality.h"
#include "engine/preferences/preference_folders.h"

namespace tamsel::commands {

namespace fs = std::filesystem;

namespace {

// Keys that belong to the native side: the main window's size, the pane windows' places and
// the hidden built-in books are never taken from a window's save.
constexpr std::string_view native_keys[] = {"width", "height", "maximized", "windows",
                                            "hidden_books"};

bool is_native_key(std::string_view key) {
    return std::ranges::find(native_keys, key) != std::end(native_keys);
}

Result<AppFolders const*> folders(Call& call) {
    if (!call.app.folders)
        return failure(state_not_managed_text("Documents", call.name()));
    return &*call.app.folders;
}

// The file error as the system words it, without what the save was doing.
Result<void> save_settings_file(Settings const& settings, Store& store) {
    auto saved = settings.save_file(store.settings().settings_path());
    if (!saved)
        return failure(saved.error().message());
    return {};
}

// A window's save merged into the held settings: a key whose value equals the one in
// `base` was not changed by that window, so the held value (which another window may have
// changed since) stays. Only top-level keys are merged.
Result<Settings> merge_save(Settings const& held, json::Value const& saved,
                            json::Value const* base) {
    Settings normal = held;
    normal.normalize();
    auto merged = TRY(normal.to_value());
    for (auto const& [key, value] : saved.items()) {
        if (is_native_key(key))
            continue;
        if (base && base->is_object()) {
            auto in_base = base->find(key);
            if (in_base != base->end() && json_values_equal(*in_base, value))
                continue;
        }
        merged[key] = value;
    }
    auto next = Settings::from_value(merged);
    if (!next)
        return failure("Settings contain an invalid value.");
    return next;
}

}  // namespace

Answer load_settings(Call& call) {
    auto* held = TRY(store_state(call));
    auto settings = TRY(
        held->settings().state().with_lock([](StoredSettings& stored) { return stored.settings; }));
    return settings.to_compact_text();
}

Answer save_settings(Call& call) {
    auto arguments = call.arguments();
    auto saved = TRY(arguments.value("settings"));
    auto base = TRY(arguments.optional_value("base"));
    auto* held = TRY(store_state(call));
    auto* modules = TRY(modules_state(call));
    auto const* places = TRY(folders(call));
    if (!held->saving())
        return failure("The settings file cannot be saved.");
    return held->settings().state().with_lock([&](StoredSettings& stored) -> Answer {
        if (!saved.is_object())
            return failure("Settings must be an object.");
        auto next = TRY(merge_save(stored.settings, saved, base ? &*base : nullptr));
        TRY(next.validate());
        TRY(save_settings_file(next, *held));
        if (next.extra_folders != stored.settings.extra_folders) {
            std::vector<fs::path> roots{places->modules};
            roots.insert(roots.end(), next.extra_folders.begin(), next.extra_folders.end());
            TRY(modules->with_lock([&](Modules& state) { state.set_folders(std::move(roots)); }));
        }
        stored.settings = std::move(next);
        return null_answer();
    });
}

Answer publish_session(Call& call) {
    auto value = TRY(call.arguments().value("value"));
    auto* held = TRY(store_state(call));
    if (!held->saving())
        return failure("the settings file is unreadable and could not be set aside");
    TRY(held->session().with_lock([&](json::Value& session) { session = value; }));
    return held->settings().state().with_lock([&](StoredSettings& stored) -> Answer {
        auto& settings = stored.settings;
        if (value.is_object()) {
            auto member = [&](char const* key) -> json::Value const* {
                auto found = value.find(key);
                return found == value.end() ? nullptr : &*found;
            };
            if (auto const* theme = member("theme"); theme && theme->is_string())
                settings.theme = theme->get<std::string>();
            if (auto const* scale = member("scale"); scale && scale->is_number())
                settings.scale = scale->get<double>();
            if (auto const* manual = member("scale_manual"); manual && manual->is_boolean())
                settings.scale_manual = manual->get<bool>();
            if (auto const* reader = member("reader"); reader && reader->is_object())
                settings.reader = *reader;
            if (auto const* shortcuts = member("shortcuts"); shortcuts && shortcuts->is_object())
                settings.shortcuts = *shortcuts;
        }
        // Values out of range take their defaults here; nothing is refused.
        settings.normalize();
        TRY(save_settings_file(settings, *held));
        return null_answer();
    });
}

Answer session_state(Call& call) {
    auto* held = TRY(store_state(call));
    auto session = TRY(held->session().with_lock([](json::Value& value) { return value; }));
    return json::to_compact(session);
}

Answer set_downloads_folder(Call& call) {
    auto folder = TRY(call.arguments().optional_text("folder"));
    auto* held = TRY(store_state(call));
    if (!held->saving())
        return failure("Settings cannot be saved.");
    return held->settings().state().with_lock([&](StoredSettings& stored) -> Answer {
        Settings next = stored.settings;
        next.downloads_folder = folder ? std::optional<fs::path>(*folder) : std::nullopt;
        TRY(next.validate());
        // Clearing the choice checks the system's Downloads folder, which is then used.
        TRY(check_folder_writable(effective_downloads_folder(next)));
        TRY(save_settings_file(next, *held));
        stored.settings = std::move(next);
        return null_answer();
    });
}

// Hides or shows one built-in module: the settings' list of hidden built-in books changes
// and is written, the catalogue takes the new list, and every window hears that the books
// changed.
Answer set_builtin_visibility(Call& call) {
    auto arguments = call.arguments();
    auto id = TRY(arguments.text("id"));
    auto visible = TRY(arguments.boolean("visible"));
    auto* held = TRY(store_state(call));
    auto* modules = TRY(modules_state(call));
    if (!held->saving())
        return failure("Settings cannot be saved");
    return held->settings().state().with_lock([&](StoredSettings& stored) -> Answer {
        Settings next = stored.settings;
        next.hidden_books = hidden_books_after(std::move(next.hidden_books), id, visible);
        TRY(save_settings_file(next, *held));
        TRY(apply_hidden_builtins(*modules, next.hidden_books));
        stored.settings = std::move(next);
        // A window that misses the event finds the change on its next catalogue poll.
        (void)call.shell().emit(shell::EventTarget::all(), "books-changed", json::Value());
        return null_answer();
    });
}

Answer preferences_info(Call& call) {
    auto* held = TRY(store_state(call));
    auto const* places = TRY(folders(call));
    return json::to_compact(TRY(tamsel::preferences_info(held->settings(), places->data)));
}

Answer choose_preferences_folder(Call& call) {
    auto* held = TRY(store_state(call));
    auto& shell = call.shell();
    // The shell's chooser is titled and placed by the shell itself; the dialog runs on the
    // main thread while this worker waits for the answer.
    FolderChooser choose = [&shell](FolderDialog const&) -> Result<std::optional<fs::path>> {
        auto chosen = shell.choose_folder().get();
        if (!chosen)
            return std::nullopt;
        return std::optional<fs::path>(*chosen);
    };
    return json::to_compact(TRY(tamsel::choose_preferences_folder(held->settings(), choose)));
}

}  // namespace tamsel::commands
