#pragma once

#include <filesystem>

#include "engine/preferences/settings.h"

namespace tamsel::placement {

// The copy of the settings that an update leaves beside the settings file.
inline constexpr char const* settings_before_update_name = "settings-before-update.json";

// Takes back the reader state (open Bible tabs and the current module) from the copy an
// update left beside the settings file, then deletes the copy once the settings holding it
// are saved. A copy without a usable reader state, or one that is not JSON, is deleted and
// changes nothing; with `saving` false nothing is written and the copy stays. Never fails:
// read, save and delete errors are ignored.
void restore_settings_before_update(std::filesystem::path const& settings_file, Settings& settings,
                                    bool saving);

}  // namespace tamsel::placement
