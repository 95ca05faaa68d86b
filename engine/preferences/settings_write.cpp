// Writing a Settings record as JSON, and comparing two records.

#include <algorithm>

#include "base/text.h"
#include "engine/preferences/json_equality.h"
#include "engine/preferences/json_text.h"
#include "engine/preferences/settings.h"

namespace tamsel {
namespace {

using json::Ordered;

// Paths are bytes here; only valid UTF-8 can become a JSON string.
Result<std::string> path_text(std::filesystem::path const& path) {
    // A path that fails here fails the whole record: ordered_object hands the error up through
    // TRY, so no text comes out with a folder left out or altered.
    if (!is_valid_utf8(path.native()))
        return failure(invalid_path_text);
    return path.native();
}

Ordered texts(std::vector<std::string> const& list) {
    Ordered array = Ordered::array();
    for (auto const& text : list)
        array.push_back(text);
    return array;
}

// The order of the assignments is the order in which the members are written, so moving a line
// changes the output text though not its meaning.
Ordered appearance_object(Appearance const& a) {
    Ordered object = Ordered::object();
    object["accent"] = a.accent;
    object["font"] = a.font;
    object["size"] = a.size;
    object["spacing"] = a.spacing;
    object["column"] = a.column;
    object["density"] = a.density;
    object["numbers"] = a.numbers;
    object["headings"] = a.headings;
    object["strong"] = a.strong;
    object["scrollbars"] = a.scrollbars;
    object["animations"] = a.animations;
    return object;
}

// The members in written order: the extras first (already in byte order), then the fields.
Result<Ordered> ordered_object(Settings const& s) {
    // The fields are assigned by key after the extras, so a field replaces an extra of the same
    // name instead of writing the key twice; it then keeps the extra's earlier place in the
    // output.
    Ordered object = Ordered::object();
    for (auto const& [key, value] : s.extras)
        object[key] = Ordered(value);
    object["appearance"] = appearance_object(s.appearance);
    object["theme"] = s.theme;
    object["scale"] = s.scale;
    // An unset scale is written as null and not left out, so the key is present in each written
    // record. Both arms are wrapped in Ordered because a conditional needs one common type.
    object["scale_manual"] = s.scale_manual ? Ordered(*s.scale_manual) : Ordered(nullptr);
    object["width"] = s.width;
    object["height"] = s.height;
    object["maximized"] = s.maximized;
    object["layout"] = Ordered(s.layout);
    object["hidden"] = texts(s.hidden);
    object["book_order"] = s.book_order;
    object["reader"] = Ordered(s.reader);
    object["hidden_books"] = texts(s.hidden_books);
    Ordered folders = Ordered::array();
    // The first folder that is not valid UTF-8 returns from ordered_object at once; the half-built
    // object is dropped.
    for (auto const& folder : s.extra_folders)
        folders.push_back(TRY(path_text(folder)));
    object["extra_folders"] = std::move(folders);
    object["named"] = Ordered(s.named);
    object["shortcuts"] = Ordered(s.shortcuts);
    object["preset"] = s.preset;
    object["windows"] = Ordered(s.windows);
    object["downloads_folder"] =
        s.downloads_folder ? Ordered(TRY(path_text(*s.downloads_folder))) : Ordered(nullptr);
    return object;
}

}  // namespace

Result<std::string> Settings::to_pretty_text() const {
    return write_json(TRY(ordered_object(*this)), JsonLayout::Pretty);
}

Result<std::string> Settings::to_compact_text() const {
    return write_json(TRY(ordered_object(*this)), JsonLayout::Compact);
}

// Value keeps its members by key bytes, so the written order of ordered_object is lost here.
// Callers that need that order use to_ordered or one of the text forms.
Result<json::Value> Settings::to_value() const {
    return json::Value(TRY(ordered_object(*this)));
}

Result<json::Ordered> Settings::to_ordered() const {
    return ordered_object(*this);
}

// Sets just this one member and leaves the rest of the object alone. The member ends up null for
// no folder, a string for a folder that is valid UTF-8, and absent on failure.
Result<void> serialize_downloads_folder_value(json::Value& object,
                                              std::optional<std::filesystem::path> const& folder) {
    if (!folder) {
        object["downloads_folder"] = nullptr;
        return {};
    }
    auto text = path_text(*folder);
    if (!text) {
        // Erasing the member keeps a failed call from leaving an earlier folder in the object,
        // where it would pass for the current one.
        object.erase("downloads_folder");
        return failure(text.error());
    }
    object["downloads_folder"] = std::move(*text);
    return {};
}

bool Settings::operator==(Settings const& other) const {
    // With both end iterators given, std::equal returns false for lists of different length
    // instead of reading past the shorter one. The extras are compared pair by pair, so their
    // order counts too.
    auto same_extras =
        std::equal(extras.begin(), extras.end(), other.extras.begin(), other.extras.end(),
                   [](auto const& a, auto const& b) {
                       return a.first == b.first && json_values_equal(a.second, b.second);
                   });
    // std::filesystem::path compares component by component.
    return same_extras && appearance == other.appearance && theme == other.theme &&
           scale == other.scale && scale_manual == other.scale_manual && width == other.width &&
           height == other.height && maximized == other.maximized &&
           json_values_equal(layout, other.layout) && hidden == other.hidden &&
           book_order == other.book_order && json_values_equal(reader, other.reader) &&
           hidden_books == other.hidden_books && extra_folders == other.extra_folders &&
           json_values_equal(named, other.named) && json_values_equal(shortcuts, other.shortcuts) &&
           preset == other.preset && json_values_equal(windows, other.windows) &&
           downloads_folder == other.downloads_folder;
}

}  // namespace tamsel
