#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/documents/library_database.h"

namespace tamsel {

inline constexpr char const* already_inside_data_text =
    "That is already inside the program data folder";
inline constexpr char const* holds_data_folder_text =
    "That folder holds Orvelle Tamsel's own data folder. Choose a folder inside it instead";
inline constexpr char const* whole_drive_text = "Choose a file or folder, not a whole drive";
inline constexpr char const* copy_already_gone_text = "That copy is already gone";
inline constexpr char const* only_own_copies_text =
    "Only copies in the library's own folder can be removed here";

// One direct entry of the copy folder "library-files".
struct CopyEntry {
    std::string name;
    std::string path;
    bool folder = false;  // a folder, not a link to one
};

struct CopyReport {
    std::vector<std::string> paths;  // the copy made of each chosen path, in order
    std::uint64_t files = 0;
    std::uint64_t skipped = 0;  // files inside chosen folders left out for their kind
};

// The copies, by name in lower case, staging entries left out. Never fails: an unreadable
// or missing copy folder gives none.
std::vector<CopyEntry> list_copies(std::filesystem::path const& data_folder);

// Copies each chosen file or folder into the copy folder: made under a ".partial-" name
// that neither the list nor the pass sees, then moved to its own name (or "name (2).ext"
// and so on) without replacing anything, so two bring-ins at once never overwrite each
// other. Stops at the first failure; earlier copies stay.
Result<CopyReport> bring_in_copies(Library& library, std::vector<std::string> const& chosen);

// Copies a folder tree into `destination`, which must not exist: links are left out, and
// files only of the kinds or named README. Returns the number of files copied.
Result<std::uint64_t> copy_folder_tree(std::filesystem::path const& source,
                                       std::filesystem::path const& destination,
                                       std::vector<std::string> const& kinds,
                                       std::uint64_t& skipped);

// Removes one direct entry of the copy folder. Its rows go with the next pass.
Result<void> remove_copy(std::filesystem::path const& data_folder, std::string const& path);

}  // namespace tamsel
