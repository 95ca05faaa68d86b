/*
 * Turns the options record into JSON and back, and compares paths by their components. Reading
 * goes through one table that pairs a key with a reader: an object is looked up key by key, an
 * array by position, and both start from a default record that the readers overwrite. Writing sets
 * the keys one at a time and refuses a path that is not valid UTF-8. The path comparisons work on
 * the text alone and never touch the disk, so links and ".." are not resolved.
 */
#include "engine/document_reader/options.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/text.h"

namespace tamsel {
namespace {

using json::Value;

std::vector<std::string> components(std::filesystem::path const& path) {
    std::vector<std::string> parts;
    for (auto const& part : path) {
        std::string text = part.string();
        // A trailing separator yields an empty last component, so "a/b/" gives {"a", "b"}. A
        // leading "." is kept because nothing stands before it: "./a" gives {".", "a"} and so
        // differs from "a", while "a/./b" gives {"a", "b"}.
        if (text.empty() || (text == "." && !parts.empty()))
            continue;
        parts.push_back(std::move(text));
    }
    return parts;
}

Result<std::vector<std::filesystem::path>> read_paths(Value const& value) {
    auto texts = TRY(json::read_strings(value));
    return std::vector<std::filesystem::path>(texts.begin(), texts.end());
}

// One field: its key and how a JSON value is read into it.
struct Field {
    std::string_view key;
    Result<void> (*read)(Options&, Value const&);
};

// The position of an entry matters as well as its key: an array record is read by index, so
// reordering entries changes what stored arrays mean. A failed read leaves the lambda through TRY
// before the assignment, so the field keeps its former value.
constexpr std::array<Field, 8> fields{{
    {"folders",
     [](Options& o, Value const& v) -> Result<void> {
         o.folders = TRY(read_paths(v));
         return {};
     }},
    {"files",
     [](Options& o, Value const& v) -> Result<void> {
         o.files = TRY(read_paths(v));
         return {};
     }},
    {"never_share",
     [](Options& o, Value const& v) -> Result<void> {
         o.never_share = TRY(read_paths(v));
         return {};
     }},
    {"kinds",
     [](Options& o, Value const& v) -> Result<void> {
         o.kinds = TRY(json::read_strings(v));
         return {};
     }},
    {"recognition",
     [](Options& o, Value const& v) -> Result<void> {
         o.recognition = TRY(json::read_bool(v));
         return {};
     }},
    {"languages",
     [](Options& o, Value const& v) -> Result<void> {
         o.languages = TRY(json::read_string(v));
         return {};
     }},
    {"priority",
     [](Options& o, Value const& v) -> Result<void> {
         o.priority = TRY(json::read_string(v));
         return {};
     }},
    {"paused",
     [](Options& o, Value const& v) -> Result<void> {
         o.paused = TRY(json::read_bool(v));
         return {};
     }},
}};

Result<Value> path_list_value(std::vector<std::filesystem::path> const& paths) {
    Value list = Value::array();
    for (auto const& path : paths) {
        // Checked before the path enters the list; the first bad path fails the whole list, and
        // with it the whole record.
        if (!is_valid_utf8(path.native()))
            return failure("path contains invalid UTF-8 characters");
        list.push_back(path.native());
    }
    return list;
}

}  // namespace

std::vector<std::string> Options::default_kinds() {
    return {"pdf", "epub", "docx", "txt",  "md",  "html", "htm", "mhtml",
            "mht", "png",  "jpg",  "jpeg", "tif", "tiff", "bmp"};
}

Result<Options> Options::from_value(Value const& value) {
    Options options;
    if (value.is_object()) {
        // The loop runs over the table and not over the object's keys, which is why unknown keys
        // go unnoticed. With several bad values, the error reported is that of the earliest table
        // entry.
        for (auto const& field : fields) {
            auto found = value.find(std::string(field.key));
            if (found != value.end())
                TRY(field.read(options, *found));
        }
        return options;
    }
    if (value.is_array()) {
        // Keeps the index below within the table: a ninth element is refused before any field is
        // read. A shorter array is accepted, and an empty one gives the defaults.
        if (value.size() > fields.size())
            return failure("trailing characters");
        for (std::size_t index = 0; index < value.size(); ++index)
            TRY(fields[index].read(options, value[index]));
        return options;
    }
    return failure(json::invalid_type(json::describe(value), "struct Options"));
}

Result<Options> Options::from_json(std::string_view text) {
    auto value = TRY(json::parse(text, {.duplicates = json::Duplicates::Refuse}));
    return from_value(value);
}

// The assignments set the key order of the output. Their names must match the table used for
// reading, or a written record would lose that field when read back.
Result<json::Ordered> Options::to_value() const {
    json::Ordered value = json::Ordered::object();
    value["folders"] = TRY(path_list_value(folders));
    value["files"] = TRY(path_list_value(files));
    value["never_share"] = TRY(path_list_value(never_share));
    value["kinds"] = kinds;
    value["recognition"] = recognition;
    value["languages"] = languages;
    value["priority"] = priority;
    value["paused"] = paused;
    return value;
}

Result<std::string> Options::to_json() const {
    return json::to_compact(TRY(to_value()));
}

bool same_path(std::filesystem::path const& a, std::filesystem::path const& b) {
    return components(a) == components(b);
}

bool path_less(std::filesystem::path const& a, std::filesystem::path const& b) {
    // Compares component lists, not raw text: "a/b" sorts before "a-b" because "a" is a prefix of
    // "a-b", although "-" precedes "/" as a character. Paths that same_path calls equal are never
    // less than each other.
    return components(a) < components(b);
}

bool path_is_inside(std::filesystem::path const& inner, std::filesystem::path const& outer) {
    auto const inner_parts = components(inner);
    auto const outer_parts = components(outer);
    // The size test must come first, since this form of std::equal reads as many inner components
    // as outer has. Whole components are matched, so "a/bc" is not inside "a/b".
    return outer_parts.size() <= inner_parts.size() &&
           std::equal(outer_parts.begin(), outer_parts.end(), inner_parts.begin());
}

bool operator==(Options const& a, Options const& b) {
    auto same_paths = [](auto const& x, auto const& y) {
        // Passing both ends makes lists of different length unequal. Order counts too: the same
        // folders listed in another order make the options differ.
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](auto const& p, auto const& q) { return same_path(p, q); });
    };
    return same_paths(a.folders, b.folders) && same_paths(a.files, b.files) &&
           same_paths(a.never_share, b.never_share) && a.kinds == b.kinds &&
           a.recognition == b.recognition && a.languages == b.languages &&
           a.priority == b.priority && a.paused == b.paused;
}

}  // namespace tamsel
