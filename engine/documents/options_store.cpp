/*
 * Loads, checks and stores the library's options, which live as one text in the settings table.
 * New options are validated first, a step that also rewrites their paths in place, then compared
 * with the stored text, then written. That comparison decides whether document stamps are cleared
 * in the same transaction as the write, so both changes take effect together or not at all.
 */
#include "engine/documents/options_store.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "engine/document_reader/recognition_languages.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// On this system the plain and the extended canonical forms are the same path.
Result<fs::path> canonical_path(fs::path const& path, std::string_view unavailable_message) {
    // fs::canonical follows links and needs the path to exist, so a missing folder or file ends
    // here with the caller's message and the system's cause.
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    if (error)
        return failure(Error(std::string(unavailable_message), {os_error_text(error.value())}));
    return canonical;
}

Result<fs::path> canonical_data_folder(fs::path const& data_folder) {
    std::error_code error;
    auto canonical = fs::canonical(data_folder, error);
    if (error)
        return failure(os_error(error.value()));
    return canonical;
}

// Repeats must be neighbours before std::unique can drop them, hence the sort first: b, a, b
// becomes a, b, b and then a, b.
void sort_and_remove_repeats(std::vector<fs::path>& paths) {
    std::stable_sort(paths.begin(), paths.end(), path_less);
    paths.erase(std::unique(paths.begin(), paths.end(), same_path), paths.end());
}

// No row gives nullopt, which callers must keep apart from a stored text that cannot be parsed.
Result<std::optional<std::string>> stored_options_text(Library& library) {
    auto statement = TRY(library.connection.prepare("SELECT value FROM settings WHERE id=1"));
    if (!TRY(statement.step()))
        return std::nullopt;
    return TRY(statement.text(0));
}

}  // namespace

Result<Options> load_library_options(Library& library) {
    auto text = TRY(stored_options_text(library));
    if (!text)
        return Options::defaults();
    return Options::from_json(*text);
}

Result<void> validate_options(Options& options, fs::path const& data_folder) {
    if (options.priority != "low" && options.priority != "normal")
        return failure("Choose low or normal priority");
    if (!document_reader::are_recognition_languages(options.languages))
        return failure("Choose text recognition languages");

    // Each path is replaced by its canonical form before it is judged, so a link into the data
    // folder is judged by its target. A failure leaves the paths before it already rewritten.
    for (auto& folder : options.folders) {
        folder = TRY(canonical_path(folder, "Library folder is unavailable"));
        std::error_code error;
        if (!fs::is_directory(fs::status(folder, error)))
            return failure("Library source must be a folder");
        auto const data = TRY(canonical_data_folder(data_folder));
        // Both directions count: with the data in /a/b, the source /a would take in the program's
        // own files, and /a/b/c lies within them.
        if (path_is_inside(data, folder) || path_is_inside(folder, data))
            return failure("Library sources must be outside the program data folder");
    }
    for (auto& file : options.files) {
        file = TRY(canonical_path(file, "Library file is unavailable"));
        std::error_code error;
        auto const status = fs::symlink_status(file, error);
        if (error || fs::is_directory(status) || fs::is_symlink(status))
            return failure("Library file must be a file");
        auto const data = TRY(canonical_data_folder(data_folder));
        if (path_is_inside(file, data))
            return failure("Library files must be outside the program data folder");
    }
    // This loop has to follow the folders loop, because the containment test compares with library
    // folders already in canonical form.
    for (auto& private_folder : options.never_share) {
        private_folder = TRY(canonical_path(private_folder, "Private folder is unavailable"));
        std::error_code error;
        bool const is_folder = fs::is_directory(fs::status(private_folder, error)) && !error;
        bool const inside = std::any_of(
            options.folders.begin(), options.folders.end(),
            [&](fs::path const& folder) { return path_is_inside(private_folder, folder); });
        if (!is_folder || !inside)
            return failure("Private folders must be inside a library folder");
    }
    sort_and_remove_repeats(options.folders);
    sort_and_remove_repeats(options.files);
    return {};
}

Result<void> configure_library(Library& library, Options options, bool rebuild) {
    TRY(validate_options(options, library.folder));
    auto const stored_text = TRY(stored_options_text(library));
    // A stored text that does not read (written by hand or damaged) cannot be compared with:
    // it is replaced, and every document is read again under the new options.
    std::optional<Options> stored = Options::defaults();
    // With no stored row the new options are compared with the defaults.
    if (stored_text) {
        auto read = Options::from_json(*stored_text);
        stored = read ? std::optional<Options>(std::move(*read)) : std::nullopt;
    }
    // A change of folders, files, never_share or priority alone keeps the stamps. `!stored` stands
    // before the comparisons because they dereference it.
    bool const clear_stamps = rebuild || !stored || stored->kinds != options.kinds ||
                              stored->languages != options.languages ||
                              stored->recognition != options.recognition;
    return in_transaction(library.connection, [&]() -> Result<void> {
        auto const text = TRY(options.to_json());
        auto insert =
            TRY(library.connection.prepare("INSERT OR REPLACE INTO settings VALUES(1,?1)"));
        TRY(insert.bind_text(1, text));
        TRY(insert.run());
        if (clear_stamps)
            TRY(library.connection.execute("UPDATE documents SET stamp=''"));
        return {};
    });
}

}  // namespace tamsel
