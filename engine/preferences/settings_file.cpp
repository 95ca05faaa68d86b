// The settings file: loading with damaged files set aside, and saving beside-then-replace.

#include "engine/preferences/settings_file.h"

#include <string>

#include "engine/preferences/settings.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// How many names a damaged file may take: "json.damaged", then "json.damaged-2" up to
// "json.damaged-99". With all of them taken the file stays and saving is disabled.
constexpr int damaged_name_count = 99;

fs::path with_extension(fs::path path, std::string const& extension) {
    path.replace_extension(extension);
    return path;
}

fs::path damaged_name(fs::path const& path, int number) {
    if (number == 1)
        return with_extension(path, "json.damaged");
    return with_extension(path, "json.damaged-" + std::to_string(number));
}

bool is_missing(fs::path const& path) {
    std::error_code error;
    return fs::status(path, error).type() == fs::file_type::not_found;
}

// Moves the damaged file to the first free name, so that nothing the user had is lost.
// Returns whether it was moved.
bool set_aside(fs::path const& path) {
    for (int number = 1; number <= damaged_name_count; ++number) {
        auto candidate = damaged_name(path, number);
        std::error_code error;
        // Without following links: a dangling link still takes the name. A name that
        // cannot be looked up (type "none") is passed over as well.
        if (fs::symlink_status(candidate, error).type() != fs::file_type::not_found)
            continue;
        fs::rename(path, candidate, error);
        return !error;
    }
    return false;
}

}  // namespace

Result<fs::path> settings_file_path() {
    auto folder = platform::roaming_product_folder();
    if (!folder)
        return failure("unknown path");
    return *folder / "settings.json";
}

LoadedSettings Settings::load_file(fs::path const& path) {
    LoadedSettings loaded;
    auto bytes = platform::read_file(path);
    if (bytes) {
        if (auto read = from_json(*bytes)) {
            loaded.settings = std::move(*read);
            loaded.settings.normalize();
            return loaded;
        }
    } else if (is_missing(path)) {
        loaded.settings.normalize();
        return loaded;
    }
    // Unreadable (a folder in its place, no permission) or not a settings object.
    loaded.writable = set_aside(path);
    loaded.settings.normalize();
    return loaded;
}

Result<void> Settings::save_file(fs::path const& path) const {
    auto folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            return failure(os_error(error.value()));
    }
    Settings copy = *this;
    copy.normalize();
    // The whole text is built before anything touches the disk.
    auto text = TRY(copy.to_pretty_text());
    auto temporary = with_extension(path, "json.new");
    // Only a crash in the middle of a save leaves the temporary file behind. Every save runs
    // under the settings lock, so the file is ours and must not block later saves.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return platform::replace_file(path, text, temporary);
}

std::optional<json::Value> saved_window_size(std::optional<json::Value> value) {
    if (!value || !value->is_object())
        return std::nullopt;
    auto width = value->find("width");
    auto height = value->find("height");
    if (width == value->end() || !width->is_number() || height == value->end() ||
        !height->is_number())
        return std::nullopt;
    return value;
}

std::optional<json::Value> read_saved_window_size(fs::path const& path) {
    auto bytes = platform::read_file(path);
    if (!bytes)
        return std::nullopt;
    auto value = json::parse(*bytes, {.duplicates = json::Duplicates::KeepLast});
    if (!value)
        return std::nullopt;
    return saved_window_size(std::move(*value));
}

}  // namespace tamsel
