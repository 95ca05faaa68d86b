#pragma once

#include <filesystem>
#include <optional>

#include "base/json.h"
#include "base/result.h"

namespace tamsel {

// "settings.json" in the roaming product folder. TAMSEL_DATA_DIR moves the data folder but
// never this file. Fails when the roaming folder cannot be found.
Result<std::filesystem::path> settings_file_path();

// The value itself when it is an object whose "width" and "height" are both numbers: only
// then has a main-window size been saved. Otherwise nothing.
std::optional<json::Value> saved_window_size(std::optional<json::Value> value);

// Reads the settings file once more as a JSON value of any shape and passes it to
// saved_window_size; a file that cannot be read or parsed gives nothing.
std::optional<json::Value> read_saved_window_size(std::filesystem::path const& path);

}  // namespace tamsel
