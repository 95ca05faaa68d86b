// The book operation and its cancel request. Progress is answered by the dispatcher's own
// commands (shell_commands.cpp).
#include "app/book_downloads/book_action.h"
#include "app/commands/handlers.h"
#include "engine/preferences/preference_folders.h"

namespace tamsel::commands {

Result<book_downloads::Downloads*> downloads_state(Call& call) {
    return managed(call.app.downloads, "Downloads", call.name());
}

// Runs on the blocking pool for the whole operation. After a success every window hears
// "book-downloads-changed"; the event is posted before the answer, so it arrives first.
Answer book_download_action(Call& call) {
    auto arguments = call.arguments();
    auto action = TRY(arguments.text("action"));
    auto id = TRY(arguments.text("id"));
    auto* downloads = TRY(downloads_state(call));
    auto* store = TRY(store_state(call));
    // The settings are read only when an install asks, and their lock is held for the copy.
    auto downloads_folder = [store]() -> Result<std::filesystem::path> {
        return store->settings().state().with_lock(
            [](StoredSettings& stored) { return effective_downloads_folder(stored.settings); });
    };
    auto reply =
        TRY(book_downloads::book_download_action(*downloads, action, id, downloads_folder));
    call.shell().post([&shell = call.shell()] {
        (void)shell.emit(shell::EventTarget::all(), "book-downloads-changed", json::Value());
    });
    return json::to_compact(reply);
}

Answer cancel_book_download(Call& call) {
    auto* downloads = TRY(downloads_state(call));
    book_downloads::cancel_book_download(*downloads);
    return null_answer();
}

}  // namespace tamsel::commands
