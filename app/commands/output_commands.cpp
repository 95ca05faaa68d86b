/*
 * Saves a document sent by the page to a file, or prints the calling window. Saving reads its
 * arguments, takes the downloads folder from the stored settings and hands both to the engine's
 * worker, along with a callback that shows the save dialog. Printing needs only the window's
 * label.
 */
#include <filesystem>

#include "app/commands/handlers.h"
#include "base/text.h"
#include "engine/output/document.h"
#include "engine/output/save_document.h"
#include "engine/preferences/preference_folders.h"

namespace tamsel::commands {

namespace fs = std::filesystem;

namespace {

constexpr char const* print_failed_text = "Could not open the print window";

// The document argument, refused in the argument readers' own words.
Result<output::Document> document_argument(Call& call) {
    auto value = TRY(call.arguments().value("document"));
    auto document = output::Document::from_json(value);
    // A missing argument has already returned above with its own error; this wording is for a
    // value that is there but is no valid document.
    if (!document)
        return failure("invalid args `document` for command `" + std::string(call.name()) +
                       "`: " + document.error().render());
    return document;
}

}  // namespace

Answer save_output(Call& call) {
    auto document = TRY(document_argument(call));
    auto format = TRY(call.arguments().text("format"));
    auto filename = TRY(call.arguments().text("filename"));

    // The folder is worked out under the settings' lock and returned by value, so the lock isn't
    // held while the user sits in the dialog.
    auto* store = TRY(store_state(call));
    auto downloads = TRY(store->settings().state().with_lock(
        [](StoredSettings& stored) { return effective_downloads_folder(stored.settings); }));

    // This runs on the blocking pool: the dialog runs on the main thread while the worker
    // waits for its answer.
    auto& shell = call.shell();
    output::SaveChooser choose = [&shell](output::SaveRequest const& request) {
        shell::SaveDialogOptions options{
            .title = request.title,
            .filter = shell::FileFilter{request.filter_name, request.extension},
            .default_name = request.proposed_name,
            .start_folder = request.start_folder.string(),
        };
        // `get` blocks until the dialog is answered, so this must not run on the main thread,
        // which would then wait for itself.
        auto chosen = shell.save_file(std::move(options)).get();
        return chosen ? std::optional<fs::path>(*chosen) : std::nullopt;
    };
    // An error leaves here through TRY. An empty result is no error: nothing was saved, and the
    // page gets null.
    auto saved = TRY(output::save_output_worker(document, format, filename, downloads, choose));
    if (!saved)
        return null_answer();
    std::string reply;
    // Unlike the notes' paths, one with invalid UTF-8 doesn't fail here, since the file is already
    // saved; the text shown may then differ from the real name.
    json::append_string(reply, to_valid_utf8(saved->native()));
    return reply;
}

Answer print_output(Call& call) {
    if (auto printed = call.shell().print(call.request.label); !printed)
        return failure(printed.error().with_context(print_failed_text));
    return null_answer();
}

}  // namespace tamsel::commands
