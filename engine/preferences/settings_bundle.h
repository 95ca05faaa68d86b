#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "engine/document_reader/options.h"
#include "engine/preferences/settings.h"

namespace tamsel {

inline constexpr char const* settings_export_format = "Orvelle Tamsel settings";
inline constexpr std::uint32_t settings_export_version = 1;

// Everything a user has chosen, as the settings export file carries it: the settings record
// and the choices that other parts keep in stores of their own. Fields are listed in the order
// in which they are written. API keys are never part of a bundle.
struct Bundle {
    std::string format = settings_export_format;
    std::uint32_t version = settings_export_version;
    Settings settings;
    Options library;
    std::vector<std::string> hidden_documents;  // ids of hidden built-in documents
    std::filesystem::path notes_backup;
    json::Value assistant = json::Value::object();  // company id to connection choice
    bool automatic_updates = false;

    // The file's text: pretty JSON, two spaces a level, the members in field order and no line
    // break after the last brace. Fails only with "path contains invalid UTF-8 characters".
    Result<std::string> write_pretty() const;
};

// Reads and checks the text of a settings export file, changing nothing. The answer is a
// bundle whose checks all passed, or the message of the first check that failed (one of this
// reader's texts ending in "Nothing was changed.", or that of `Settings::validate`).
Result<Bundle> import_settings_file(std::string_view text);

}  // namespace tamsel
