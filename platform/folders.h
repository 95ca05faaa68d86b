#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace tamsel::platform {

inline constexpr char const* product_folder_name = "OrvelleTamsel";
inline constexpr char const* application_identifier = "org.orvelletamsel.desktop";

// The roaming application-data folder: $XDG_DATA_HOME, else ~/.local/share. Nothing when
// neither it nor a home folder can be found.
std::optional<std::filesystem::path> roaming_folder();
// The local application-data folder: $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> local_folder();

// roaming_folder() / "OrvelleTamsel": the settings file and "updates.json" live here.
std::optional<std::filesystem::path> roaming_product_folder();
// local_folder() / "OrvelleTamsel": update packages live under it.
std::optional<std::filesystem::path> local_product_folder();
// local_folder() / "org.orvelletamsel.desktop": the search and Strong's index files.
std::optional<std::filesystem::path> local_identifier_folder();

// The program's one data folder: $TAMSEL_DATA_DIR when set, else the roaming product folder.
// Like start-up, it fails when the roaming folder cannot be found, even with the variable set.
Result<std::filesystem::path> data_folder();

// The user's downloads folder: $XDG_DOWNLOAD_DIR or the one in user-dirs.dirs, else
// ~/Downloads.
std::optional<std::filesystem::path> downloads_folder();
std::optional<std::filesystem::path> home_folder();
std::filesystem::path temporary_folder();

// The folder that holds the running program's executable. Fails with the system's error
// when the executable's path cannot be read.
Result<std::filesystem::path> program_folder();

}  // namespace tamsel::platform
