// Exported search results: the page's prepared text written as a new file in the export
// folder, never over an existing one.
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/commands/handlers.h"
#include "base/text.h"
#include "engine/preferences/preference_folders.h"
#include "engine/search/index_files.h"
#include "platform/files.h"

namespace tamsel::commands {

namespace {

namespace fs = std::filesystem;

constexpr char const* export_prefix = "Orvelle-Tamsel-search-";

// Used in the error text: each backslash is doubled, so C:\out appears as "C:\\out".
std::string quoted_path(fs::path const& path) {
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '\\')
            out += "\\\\";
        else
            out.push_back(c);
    }
    return out + "\"";
}

Result<fs::path> export_folder(Call& call) {
    // A set variable wins before the store is looked up, so the export then does not need the
    // settings at all.
    if (char const* folder = std::getenv("TAMSEL_EXPORT_DIR"))
        return fs::path(folder);
    auto* store = TRY(store_state(call));
    return store->settings().state().with_lock(
        [](StoredSettings& stored) { return effective_downloads_folder(stored.settings); });
}

Result<std::string> write_export(fs::path folder, std::string_view text, bool tab_separated) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return failure(os_error(error.value()));
    // The path is answered to the page, so it must not depend on the working directory.
    folder = fs::absolute(folder, error);
    if (error)
        return failure(os_error(error.value()));
    auto const suffix = tab_separated ? ".tsv" : ".txt";
    // A taken name is recognised by comparing errors, so create_exclusive has to report it as
    // os_error(EEXIST). The loop then draws a new random name; any other error ends it.
    auto const exists = os_error(EEXIST);
    while (true) {
        auto path = folder / (export_prefix + platform::random_name(6) + suffix);
        auto file = platform::TemporaryFile::create_exclusive(path);
        if (!file && file.error() == exists)
            continue;
        if (!file)
            return failure(file.error().message() + " at path " + quoted_path(path));
        // Until it is kept, the file is deleted on any failure.
        TRY(file->write(text));
        TRY(file->sync_and_close());
        // Release comes last, so the file is kept only once it is written, synced and closed. A
        // failed step above returns while the file is still due for deletion.
        return std::move(*file).release().string();
    }
}

}  // namespace

Answer export_search(Call& call) {
    auto arguments = call.arguments();
    auto text = TRY(arguments.text("text"));
    auto tab_separated = TRY(arguments.boolean("tabSeparated"));
    // Both arguments are read before the folder is touched, so a malformed call creates nothing.
    auto folder = TRY(export_folder(call));
    auto path = TRY(write_export(std::move(folder), text, tab_separated));
    std::string out;
    // JSON text must be UTF-8, which a file name need not be.
    json::append_string(out, to_valid_utf8(path));
    return out;
}

}  // namespace tamsel::commands
