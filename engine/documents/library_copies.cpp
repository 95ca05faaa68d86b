/*
 * Keeps the library's own copies of documents in the library-files folder: lists them, brings in
 * chosen files or folders, and removes them. A bring-in checks each chosen path, copies it under a
 * random staging name beginning ".partial-" and then renames it, so an unfinished copy never
 * appears under its final name. The listing hides that prefix, as the indexing pass's folder walk
 * does. Path checks use canonical paths, so symbolic links in a given path are resolved before it
 * is compared.
 */
#include "engine/documents/library_copies.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/text.h"
#include "base/uuid.h"
#include "engine/document_reader/read_document.h"
#include "engine/documents/indexing_pass.h"
#include "engine/documents/options_store.h"

namespace tamsel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view partial_prefix = ".partial-";

Error system_error(std::error_code const& error) {
    return os_error(error.value());
}

std::string unicode_lowercase(std::string const& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

// lstat does not follow links, so a symbolic link to a folder is not a real folder here.
bool is_real_folder(fs::path const& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Result<fs::path> canonical_path(fs::path const& path) {
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error)
        return failure(system_error(error));
    return resolved;
}

Result<void> copy_file_content(fs::path const& source, fs::path const& target) {
    std::error_code error;
    fs::copy_file(source, target, fs::copy_options::none, error);
    if (error)
        return failure(system_error(error));
    return {};
}

// "{stem} ({n}){.extension}": the extension after the last dot, none when the only dot is
// the first character.
std::string clash_name(std::string const& name, std::uint64_t number) {
    // "notes.tar.gz" with 2 gives "notes.tar (2).gz", and ".profile" gives ".profile (2)".
    auto const dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + " (" + std::to_string(number) + ")";
    return name.substr(0, dot) + " (" + std::to_string(number) + ")" + name.substr(dot);
}

// A dangling link still takes its name, since lstat sees the link itself. Any lstat failure counts
// as free, not just a missing entry; the rename that follows then reports the error.
bool name_is_free(fs::path const& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0;
}

// Moves the finished copy to its own name, or the first free clash name. The move never
// replaces: a name taken between the look and the move (another bring-in) tries the next.
Result<fs::path> move_into_place(fs::path const& staging, fs::path const& copies,
                                 std::string const& name) {
    for (std::uint64_t number = 1;; ++number) {
        auto const target = copies / (number == 1 ? name : clash_name(name, number));
        if (!name_is_free(target))
            continue;
        // RENAME_NOREPLACE makes the test and the move one atomic step. EEXIST means the name was
        // taken meanwhile, so the loop goes on: after "a.pdf" comes "a (2).pdf".
        if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST)
            return failure(os_error(errno));
    }
}

void remove_staging(fs::path const& staging) {
    std::error_code ignored;
    // remove_all signals failure with the largest uintmax_t, and a plain remove is then tried.
    // Errors are dropped so that the caller can return the copy error that led here.
    if (fs::remove_all(staging, ignored) == static_cast<std::uintmax_t>(-1))
        fs::remove(staging, ignored);
}

}  // namespace

std::vector<CopyEntry> list_copies(fs::path const& data_folder) {
    auto const copies = data_folder / "library-files";
    std::vector<CopyEntry> entries;
    std::error_code error;
    fs::directory_iterator listing(copies, error);
    // A folder that does not exist yet or cannot be opened gives an empty list.
    if (error)
        return entries;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::string const name = path_text(it->path().filename());
        // path_text has already replaced invalid bytes, so the raw name is tested: one with
        // invalid UTF-8 is listed even when it begins with the prefix.
        if (is_valid_utf8(it->path().filename().native()) && name.starts_with(partial_prefix))
            continue;
        entries.push_back(
            {name, path_text(copies / it->path().filename()), is_real_folder(it->path())});
    }
    std::vector<std::pair<std::string, CopyEntry>> keyed;
    // Lowercase keys are made once per entry, not in every comparison. The stable sort leaves
    // names that differ only in case in listing order.
    for (auto& entry : entries)
        keyed.emplace_back(unicode_lowercase(entry.name), std::move(entry));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });
    entries.clear();
    for (auto& [key, entry] : keyed)
        entries.push_back(std::move(entry));
    return entries;
}

Result<std::uint64_t> copy_folder_tree(fs::path const& source, fs::path const& destination,
                                       std::vector<std::string> const& kinds,
                                       std::uint64_t& skipped) {
    std::error_code error;
    // create_directory returns false without an error when the folder exists. That becomes EEXIST,
    // so a tree is never merged into an existing one.
    if (!fs::create_directory(destination, error) || error)
        return failure(error ? system_error(error) : os_error(EEXIST));
    fs::directory_iterator listing(source, error);
    if (error)
        return failure(system_error(error));
    std::uint64_t copied = 0;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return failure(system_error(error));
        auto const& entry = *it;
        auto const status = entry.symlink_status(error);
        if (error)
            return failure(system_error(error));
        auto const target = destination / entry.path().filename();
        // Links are neither followed nor counted as skipped, so a link to a parent folder cannot
        // cause endless recursion.
        if (fs::is_symlink(status))
            continue;
        if (fs::is_directory(status)) {
            copied += TRY(copy_folder_tree(entry.path(), target, kinds, skipped));
            continue;
        }
        auto const extension = document_reader::document_extension(entry.path()).value_or("");
        bool const wanted = std::find(kinds.begin(), kinds.end(), extension) != kinds.end() ||
                            document_reader::is_readme_name(entry.path());
        // FIFOs, sockets and devices are no documents; copying one could block.
        if (!wanted || !fs::is_regular_file(status)) {
            ++skipped;
            continue;
        }
        TRY(copy_file_content(entry.path(), target));
        ++copied;
    }
    return copied;
}

Result<CopyReport> bring_in_copies(Library& library, std::vector<std::string> const& chosen) {
    auto const options = TRY(load_library_options(library));
    auto const copies = library.folder / "library-files";
    std::error_code error;
    fs::create_directories(copies, error);
    if (error)
        return failure(system_error(error));
    // Resolved after the folders are created, since fs::canonical needs an existing path. Both
    // sides of the inside tests below then have their links resolved.
    auto const data_folder = TRY(canonical_path(library.folder));

    CopyReport report;
    for (auto const& given : chosen) {
        auto resolved = canonical_path(given);
        if (!resolved)
            return failure(resolved.error().with_context("Could not find " + given));
        auto const path = *resolved;
        if (path_is_inside(path, data_folder))
            return failure(already_inside_data_text);
        // Copying a folder that holds the data folder would copy the staging tree into itself.
        if (path_is_inside(data_folder, path))
            return failure(holds_data_folder_text);
        if (!path.has_filename() || path == path.root_path())
            return failure(whole_drive_text);

        auto const staging = copies / (std::string(partial_prefix) + random_uuid());
        // A single file counts as one, and a folder replaces this with its own count. The kinds in
        // the options filter folder contents only, not a file chosen directly.
        Result<std::uint64_t> copied = std::uint64_t{1};
        if (is_real_folder(path)) {
            copied = copy_folder_tree(path, staging, options.kinds, report.skipped);
        } else if (auto done = copy_file_content(path, staging); !done) {
            copied = std::unexpected(done.error());
        }
        if (!copied) {
            remove_staging(staging);
            return failure(copied.error().with_context("Could not copy " + path_text(path)));
        }
        auto const target = TRY(move_into_place(staging, copies, path.filename().native()));
        report.files += *copied;
        report.paths.push_back(path_text(target));
    }
    return report;
}

Result<void> remove_copy(fs::path const& data_folder, std::string const& path) {
    auto const copies = TRY(canonical_path(data_folder / "library-files"));
    auto resolved = canonical_path(path);
    if (!resolved)
        return failure(resolved.error().with_context(copy_already_gone_text));
    // Only direct children of library-files pass. A file deeper inside a copied folder is refused,
    // and so is library-files itself.
    if (!resolved->has_parent_path() || !same_path(resolved->parent_path(), copies))
        return failure(only_own_copies_text);
    std::error_code error;
    if (is_real_folder(*resolved))
        fs::remove_all(*resolved, error);
    else
        fs::remove(*resolved, error);
    if (error)
        return failure(system_error(error));
    return {};
}

}  // namespace tamsel
