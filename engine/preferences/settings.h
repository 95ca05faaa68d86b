#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tamsel {

inline constexpr char const* invalid_path_text = "path contains invalid UTF-8 characters";

// The look of the reading text and the interface. A default-constructed value holds the
// defaults. Fields are listed in the order in which they are written.
struct Appearance {
    std::string accent;  // empty: the theme's own accent
    std::string font = "Noto Sans";
    double size = 1.0;
    double spacing = 1.9;
    std::uint32_t column = 80;
    std::string density = "normal";
    std::string numbers = "superscript";
    bool headings = true;
    std::string strong = "hover";
    std::string scrollbars = "hover";
    bool animations = true;

    bool operator==(Appearance const&) const = default;
};

struct LoadedSettings;

// The user's preferences. A default-constructed value holds the defaults with no extras.
// Fields are listed in the order in which they are written; `extras` holds every top-level
// member the record does not know and is written first, in ascending byte order of key.
struct Settings {
    std::map<std::string, json::Value> extras;
    Appearance appearance;
    std::string theme = "system";
    double scale = 1.0;
    std::optional<bool> scale_manual;  // absent until the front end has decided
    double width = 1280.0;
    double height = 850.0;
    bool maximized = false;
    json::Value layout;  // null: no layout saved
    std::vector<std::string> hidden;
    std::string book_order = "english";
    json::Value reader;  // null: no reader session saved
    std::vector<std::string> hidden_books;
    std::vector<std::filesystem::path> extra_folders;
    json::Value named = json::Value::array();
    json::Value shortcuts = json::Value::object();
    std::string preset = "Classic";
    json::Value windows = json::Value::object();
    std::optional<std::filesystem::path> downloads_folder;  // absent: the system's Downloads

    // Reads a complete JSON text: one object, with JSON white space around it and nothing
    // else. Known keys may not repeat, a key that `appearance` does not know fails, and a
    // value of the wrong kind fails; missing fields take their defaults. The error names the
    // first fault; no caller shows it to the user.
    static Result<Settings> from_json(std::string_view text);
    // The same rules for a value already parsed (which cannot repeat a key).
    static Result<Settings> from_value(json::Value const& value);

    // Loads the settings file and never fails: a missing file gives the defaults, a damaged
    // one is moved aside under the first free "json.damaged" name and gives the defaults. The
    // settings come back normalised; `writable` is false only when a damaged file could not be
    // moved aside, and the caller must then not write the file during this run.
    static LoadedSettings load_file(std::filesystem::path const& path);
    // Writes a normalised copy beside the file ("json.new") and moves it over the file. On
    // failure the previous file is untouched and the error names the cause.
    Result<void> save_file(std::filesystem::path const& path) const;

    // The file's layout: 2-space indent, no line break after the final brace. Fails only on
    // a path that is not valid UTF-8.
    Result<std::string> to_pretty_text() const;
    // The same members on one line, as the front end receives them.
    Result<std::string> to_compact_text() const;
    // The same members as a JSON value, whose object orders them by key.
    Result<json::Value> to_value() const;
    // The same members in written order, for a file that carries the record inside it.
    Result<json::Ordered> to_ordered() const;

    // Brings every value into its supported range, silently; applying it twice changes
    // nothing more.
    void normalize();
    // Refuses a record that normalisation would change (but for the order and repeats of
    // `hidden`) or that holds a value outside the supported choices. The error's message is
    // one of four texts ending in "Nothing was changed.".
    Result<void> validate() const;

    // Every field equal, extras included; a JSON integer never equals a JSON float.
    bool operator==(Settings const& other) const;
};

// The settings found at start-up, and whether the file may be written during this run.
struct LoadedSettings {
    Settings settings;
    bool writable = true;
};

// True for the 16 pane identifiers of the front end, compared byte for byte.
bool is_pane_kind(std::string_view text);

// Sets `object["downloads_folder"]` to the folder's text, or null without a folder. A path
// that is not valid UTF-8 fails with `invalid_path_text` and leaves the member out.
Result<void> serialize_downloads_folder_value(json::Value& object,
                                              std::optional<std::filesystem::path> const& folder);

}  // namespace tamsel
