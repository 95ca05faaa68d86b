#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/library/module_content.h"

namespace tamsel::import {

// Reads a module of another Bible program or a scripture text format from a file or a
// folder of USFM files, deciding the format by the extension, then by the first 64 KiB,
// then by the whole text. Returns the filled content, which the caller stores with
// `write_module`; writes nothing itself. `id` replaces the id made from the file name;
// `as_bible` is handed to the e-Sword reader. Any failure returns only its message.
Result<ModuleContent> read_import_source(std::filesystem::path const& path,
                                         std::optional<std::string> id, bool as_bible);

// A module id made from a name: lower-cased, ASCII letters and digits kept, every run of
// other characters one hyphen, no hyphen at either end. May be empty.
std::string module_slug(std::string_view name);

// Lists one folder entry by entry. Owns the open listing.
class FolderListing {
  public:
    // Fails with the operating-system error text.
    static Result<FolderListing> open(std::filesystem::path const& folder);

    // The next full path (the folder joined with the entry's name), or nothing at the end.
    // An entry that cannot be read puts its error in `error` and ends the listing.
    std::optional<std::filesystem::path> next_dir_entry(std::optional<Error>& error);
    // The next path whose extension is exactly "vrs", or nothing; unreadable entries are
    // skipped.
    std::optional<std::filesystem::path> next_numbering_file();

  private:
    explicit FolderListing(std::filesystem::directory_iterator iterator)
        : m_iterator(std::move(iterator)) {}
    std::filesystem::directory_iterator m_iterator;
    bool m_started = false;
};

}  // namespace tamsel::import
