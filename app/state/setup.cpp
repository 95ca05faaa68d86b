#include "app/state/setup.h"

#include <system_error>

#include "app/placement/main_window_placement.h"
#include "app/placement/settings_restore.h"
#include "app/shell/app_config.h"
#include "app/shell/startup_trace.h"
#include "app/updates/install_kind.h"
#include "engine/library/module_writer.h"
#include "engine/library/modules.h"
#include "engine/preferences/settings_file.h"
#include "platform/folders.h"

namespace tamsel {

namespace fs = std::filesystem;

namespace {

Result<AppFolders> decide_folders(SetupOptions const& options) {
    AppFolders folders;
    folders.data = TRY(platform::data_folder());
    folders.modules = folders.data / "modules";
    folders.settings_file = TRY(settings_file_path());
    folders.resource =
        options.resource_folder ? *options.resource_folder : TRY(platform::program_folder());
    folders.builtin_modules = folders.resource / "built-in-books";
    return folders;
}

Result<void> create_folder(fs::path const& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return failure(os_error(error.value()));
    return {};
}

// Every kind folder exists from the first start on, so that the user can drop module files
// in and the importers never have to create them.
Result<void> create_module_store_folders(fs::path const& modules) {
    for (auto name : module_store_folders)
        TRY(create_folder(modules / name));
    return {};
}

Result<std::unique_ptr<ModuleState>> start_modules(AppFolders const& folders,
                                                   Settings const& settings,
                                                   SetupOptions const& options) {
    std::vector<fs::path> roots{folders.modules};
    roots.insert(roots.end(), settings.extra_folders.begin(), settings.extra_folders.end());
    auto state = std::make_unique<ModuleState>();
    state->catalogue = std::make_shared<Guarded<Modules>>(
        std::in_place, std::move(roots), folders.builtin_modules, settings.hidden_books);
    // Returns once the thread holds the catalogue's lock for its first refresh, so every
    // command that reads the catalogue waits for that refresh to finish.
    state->refresh =
        TRY(ModuleRefreshThread::start(state->catalogue, options.module_refresh_interval));
    return state;
}

Result<void> require_main_window(shell::Shell& shell) {
    if (!shell.has_window(std::string(shell::main_window_label)))
        return failure("Main window missing");
    return {};
}

}  // namespace

// The order below is the order in which the states come to exist. States of features that
// are not part of the program yet take their places where the comments say.
Result<void> setup_app(App& app, SetupOptions const& options) {
    // Updates: the update settings, the update source and the install kind.
    app.updates = updates::start_updates(
        TRY(updates::UpdateSource::from_environment()),
        updates::find_installation(updates::InstallProbe::from_environment()));

    app.folders = TRY(decide_folders(options));
    TRY(create_module_store_folders(app.folders->modules));
    // What writers killed before they finished left behind; a live writer's file stays.
    remove_abandoned_imports(app.folders->modules);
    shell::trace_step("setup-folders");

    // The converter program lies beside the program; a test harness may point the book
    // sources at loopback stand-ins.
    app.downloads = std::make_unique<book_downloads::Downloads>(
        app.folders->modules, app.folders->resource / "book-converter" / "tamsel-sword",
        TRY(book_downloads::BookSources::from_environment()));

    // Documents with the built-in documents and the library-check thread.
    app.documents = TRY(install_builtin_books(app.folders->data, app.folders->resource,
                                              options.library_check_timing));

    // Assistant, whose folder exists from the start on.
    TRY(create_folder(app.folders->data / "assistant"));
    app.assistant = std::make_unique<assistant::Assistant>(app.folders->data / "assistant");

    // Opens the notes database, making it on a first start; one written by a newer program
    // stops the start with its message, before anything is changed in it.
    app.personal =
        std::make_unique<Personal>(std::in_place, TRY(notes::NotesStore::open(app.folders->data)));

    app.note_closing = std::make_unique<NoteClosing>();
    shell::trace_step("setup-notes");

    auto loaded = Settings::load_file(app.folders->settings_file);
    placement::restore_settings_before_update(app.folders->settings_file, loaded.settings,
                                              loaded.writable);
    shell::trace_step("setup-settings");

    app.search_jobs = std::make_unique<SearchJobs>();
    app.modules = TRY(start_modules(*app.folders, loaded.settings, options));
    shell::trace_step("setup-modules");

    TRY(require_main_window(app.shell));
    // May lower the stored size to what fits the monitor; the first save below keeps that.
    TRY(placement::place_main_window(app.shell, std::string(shell::main_window_label),
                                     app.folders->settings_file, loaded.settings));

    // Saves the settings once (a failure stops start-up) and starts the "settings-saver"
    // thread.
    auto settings = TRY(
        SettingsStore::start(app.folders->settings_file, std::move(loaded), options.saver_timing));
    app.store = std::make_unique<Store>(std::move(settings));
    shell::trace_step("setup-saved");

    TRY(app.shell.show(std::string(shell::main_window_label)));
    return {};
}

}  // namespace tamsel
