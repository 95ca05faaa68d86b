#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/book_downloads/downloads.h"
#include "app/shell/shell.h"
#include "app/state/documents.h"
#include "app/state/module_state.h"
#include "app/state/note_closing.h"
#include "app/state/personal.h"
#include "app/state/search_jobs.h"
#include "app/state/started.h"
#include "app/state/store.h"
#include "app/updates/updates_state.h"
#include "base/result.h"
#include "engine/assistant/assistant_actions.h"

namespace tamsel {

// The folders and files the running program uses, decided once at start-up.
struct AppFolders {
    std::filesystem::path data;           // TAMSEL_DATA_DIR, else the roaming product folder
    std::filesystem::path modules;        // data / "modules"
    std::filesystem::path settings_file;  // always in the roaming product folder
    std::filesystem::path resource;       // the folder of the running program
    std::filesystem::path builtin_modules;
};

// The desktop program's managed states, one instance each, created by the setup step in the
// order of the members below and destroyed in reverse. A state that is not there yet (the
// setup step failed before it, or its feature has not been built) is an empty pointer, and
// commands that need it answer `state_not_managed_text`. Each state guards itself; there is
// no lock over the whole.
struct App {
    App(shell::Shell& shell, Started started) : shell(shell), started(started) {}
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    shell::Shell& shell;
    Started const started;
    std::unique_ptr<updates::Updates> updates;
    std::optional<AppFolders> folders;
    std::unique_ptr<book_downloads::Downloads> downloads;
    std::unique_ptr<Documents> documents;
    std::unique_ptr<assistant::Assistant> assistant;
    std::unique_ptr<Personal> personal;
    std::unique_ptr<NoteClosing> note_closing;
    std::unique_ptr<SearchJobs> search_jobs;
    std::unique_ptr<ModuleState> modules;
    std::unique_ptr<Store> store;
};

std::string state_not_managed_text(std::string_view state, std::string_view command);

// The state, or the not-managed error for `command`.
template <typename State>
Result<State*> managed(std::unique_ptr<State> const& state, std::string_view name,
                       std::string_view command) {
    if (!state)
        return failure(state_not_managed_text(name, command));
    return state.get();
}

}  // namespace tamsel
