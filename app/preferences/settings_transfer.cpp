/*
 * Carries the user's choices out of the running program into one bundle and back again. Each
 * helper reaches one owner of choices through `managed` and passes its failure on, and the two
 * functions at the end string the helpers together. Both open the document library for themselves.
 * Export reads the assistant and update choices while it holds the notes lock, so code called from
 * there must not take that lock again; import leaves the notes lock before it goes on to them.
 */
#include "app/preferences/settings_transfer.h"

#include <utility>

#include "app/state/app.h"
#include "base/guarded.h"
#include "engine/assistant/connections.h"
#include "engine/documents/builtin_documents.h"
#include "engine/documents/library_database.h"
#include "engine/documents/options_store.h"

namespace tamsel {

namespace {

constexpr char const* command_name = "settings_file";

Result<std::filesystem::path> data_folder(App& app) {
    auto* documents = TRY(managed(app.documents, "Documents", command_name));
    return documents->folder;
}

// The ids of the built-in documents that are hidden. An entry counts only as an object with
// a text id whose "hidden" member is true.
std::vector<std::string> hidden_ids(std::vector<json::Value> const& entries) {
    std::vector<std::string> ids;
    for (auto const& entry : entries) {
        if (!entry.is_object())
            continue;
        auto hidden = entry.find("hidden");
        auto id = entry.find("id");
        // The kinds are checked before the values are read, so {"id": "a", "hidden": 1} is passed
        // over: a number is not a boolean.
        if (hidden != entry.end() && hidden->is_boolean() && hidden->get<bool>() &&
            id != entry.end() && id->is_string())
            ids.push_back(id->get<std::string>());
    }
    return ids;
}

// Sets the visibility of every listed document, not just of the hidden ones, so one hidden until
// now and absent from `hidden` shows again: with "a" and "b" listed and `hidden` holding "b", "a"
// is set visible and "b" is not. An id in `hidden` that the library does not list has no effect.
// An entry without a text id ends the run with a failure, where hidden_ids skips it, and the
// entries before it keep what was set.
Result<void> show_only_unhidden(Library& library, std::vector<std::string> const& hidden) {
    for (auto const& entry : TRY(list_builtins(library))) {
        // For an entry that is no object, `end()` only fills the variable; the test below asks
        // `is_object` first and never reads through it.
        auto id = entry.is_object() ? entry.find("id") : entry.end();
        if (!entry.is_object() || id == entry.end() || !id->is_string())
            return failure("Book identifier missing");
        auto text = id->get<std::string>();
        bool visible = std::ranges::find(hidden, text) == hidden.end();
        TRY(set_builtin_visible(library, text, visible));
    }
    return {};
}

// The stored connection choices as the export carries them: one object per company.
Result<json::Value> assistant_choices(App& app) {
    auto* state = TRY(managed(app.assistant, "Assistant", command_name));
    // The lock is the one every assistant action holds for its whole run.
    auto loaded = state->request_lock.with_lock(
        [&](std::monostate&) { return assistant::load_connections(state->folder); });
    // A poisoned lock is known only by its text and is reported as the assistant's settings being
    // unavailable. Other load errors pass unchanged through the TRY below.
    if (!loaded && loaded.error().message() == poisoned_lock_text)
        return failure(assistant::settings_unavailable_text);
    auto connections = TRY(std::move(loaded));
    // Begins as an object, so that having no connections exports as {} and not as null.
    json::Value choices = json::Value::object();
    for (auto const& [company, connection] : connections)
        choices[company] = json::Value(connection.to_value());
    return choices;
}

Result<void> replace_assistant_choices(App& app, json::Value const& choices) {
    auto* state = TRY(managed(app.assistant, "Assistant", command_name));
    // The lock itself is handed on, not held here, unlike in assistant_choices, which holds it
    // around the load.
    return assistant::replace_connections(state->folder, state->request_lock, choices);
}

// The automatic-check choice as "updates.json" keeps it.
Result<bool> automatic_updates_choice(App& app) {
    auto* state = TRY(managed(app.updates, "Updates", command_name));
    return state->settings.with_lock(
        [](updates::UpdateSettings& settings) { return settings.automatic; });
}

// Saved to "updates.json" first, and kept only once saved.
Result<void> set_automatic_updates_choice(App& app, bool automatic) {
    auto* state = TRY(managed(app.updates, "Updates", command_name));
    return updates::set_automatic_updates(*state, automatic);
}

}  // namespace

Result<Bundle> collect_settings_export(App& app, Settings settings) {
    auto folder = TRY(data_folder(app));
    auto* personal = TRY(managed(app.personal, "Personal", command_name));
    auto library = TRY(open_library(folder));
    Bundle bundle;
    bundle.library = TRY(load_library_options(library));
    bundle.hidden_documents = hidden_ids(TRY(list_builtins(library)));
    // A TRY inside the lambda leaves only the lambda; the outer TRY then passes the failure on, so
    // no half-filled bundle is returned.
    TRY(personal->with_lock([&](notes::NotesStore& notes) -> Result<void> {
        bundle.notes_backup = TRY(notes.backup_folder());
        bundle.assistant = TRY(assistant_choices(app));
        bundle.automatic_updates = TRY(automatic_updates_choice(app));
        return {};
    }));
    bundle.settings = std::move(settings);
    return bundle;
}

Result<void> apply_settings_bundle(App& app, Bundle const& bundle) {
    auto folder = TRY(data_folder(app));
    auto* personal = TRY(managed(app.personal, "Personal", command_name));
    auto library = TRY(open_library(folder));
    TRY(configure_library(library, bundle.library, false));
    TRY(show_only_unhidden(library, bundle.hidden_documents));
    TRY(personal->with_lock([&](notes::NotesStore& notes) -> Result<void> {
        return notes.set_backup_folder(bundle.notes_backup.native());
    }));
    TRY(replace_assistant_choices(app, bundle.assistant));
    TRY(set_automatic_updates_choice(app, bundle.automatic_updates));
    return {};
}

}  // namespace tamsel
