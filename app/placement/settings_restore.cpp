#include "app/placement/settings_restore.h"

#include <system_error>

#include "base/json.h"
#include "platform/files.h"

namespace tamsel::placement {

namespace {

// The front end's reader state is usable when it names its tabs and its current module.
bool is_reader_state(json::Value const& value) {
    if (!value.is_object())
        return false;
    auto reader = value.find("reader");
    if (reader == value.end() || !reader->is_object())
        return false;
    auto tabs = reader->find("tabs");
    auto key = reader->find("key");
    return tabs != reader->end() && tabs->is_array() && key != reader->end() && key->is_string();
}

void remove_quietly(std::filesystem::path const& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

void restore_settings_before_update(std::filesystem::path const& settings_file, Settings& settings,
                                    bool saving) {
    auto const copy = settings_file.parent_path() / settings_before_update_name;
    auto text = platform::read_file(copy);
    if (!text)
        return;
    auto value = json::parse(*text);
    if (!value || !is_reader_state(*value)) {
        remove_quietly(copy);
        return;
    }
    settings.reader = (*value)["reader"];
    if (!saving)
        return;
    // The copy goes only once its reader state is safe in the settings file.
    if (settings.save_file(settings_file))
        remove_quietly(copy);
}

}  // namespace tamsel::placement
