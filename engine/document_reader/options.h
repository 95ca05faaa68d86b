#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tamsel {

// The document library's database in the data folder; its settings table holds the options.
// The reader child reads them there too, to stop when they change under it.
inline constexpr char const* library_file_name = "library.sqlite";

// How long a connection waits for another writer before it fails with SQLite's busy error.
inline constexpr int library_busy_timeout_ms = 5000;

// What the document library indexes and how. Stored as compact JSON in the settings table of
// library.sqlite, sent to the reader child in every request and carried by settings export.
// The field order is the order of the JSON keys when the record is written.
struct Options {
    std::vector<std::filesystem::path> folders;      // walked with all their sub-folders
    std::vector<std::filesystem::path> files;        // single documents besides the folders
    std::vector<std::filesystem::path> never_share;  // private folders inside library folders
    std::vector<std::string> kinds = default_kinds();
    bool recognition = true;
    std::string languages = "eng";  // recognition languages joined by "+"
    std::string priority = "low";   // "low" or "normal"
    bool paused = false;

    static std::vector<std::string> default_kinds();
    static Options defaults() { return {}; }

    // Reads an object (missing keys take their defaults, unknown keys are skipped) or an
    // array (elements fill the fields in order). Repeated keys are refused by the JSON
    // reader, which must be told to refuse them.
    static Result<Options> from_value(json::Value const& value);
    // Parses the text strictly, repeated keys refused, then reads it as above.
    static Result<Options> from_json(std::string_view text);

    // Fails with "path contains invalid UTF-8 characters" for a path that is not valid UTF-8.
    Result<json::Ordered> to_value() const;
    Result<std::string> to_json() const;

    // Every field equal; paths compared component by component, so "a/b/" equals "a/b".
    friend bool operator==(Options const& a, Options const& b);
};

// Path equality and order by components: empty components (doubled or trailing
// separators) and "." after the first component make no difference.
bool same_path(std::filesystem::path const& a, std::filesystem::path const& b);
bool path_less(std::filesystem::path const& a, std::filesystem::path const& b);
// Whether `inner` is `outer` or lies below it, by components.
bool path_is_inside(std::filesystem::path const& inner, std::filesystem::path const& outer);

}  // namespace tamsel
