// Bringing a Settings record into its supported ranges. Lenient by design: a file edited by
// hand or written by another version must always load, so nothing here fails.

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "engine/preferences/settings.h"

namespace tamsel {
namespace {

using json::Value;

// Bounds include both ends; NaN and the infinities are outside.
bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

bool is_blank(std::string const& text) {
    return trim(text).empty();
}

bool is_saved_layout(Value const& entry) {
    if (!entry.is_object())
        return false;
    auto name = entry.find("name");
    auto layout = entry.find("layout");
    return name != entry.end() && name->is_string() &&
           !is_blank(name->get_ref<std::string const&>()) && layout != entry.end() &&
           layout->is_object();
}

// A pane window's size: kept, in its written form, when it is a number in range; otherwise
// the fallback float.
void normalize_window_size(Value& entry, char const* key, double low, double high,
                           double fallback) {
    auto member = entry.find(key);
    if (member != entry.end() && member->is_number() && within(member->get<double>(), low, high))
        return;
    entry[key] = fallback;
}

template <typename Keep>
void keep_members(Value& object, Keep keep) {
    for (auto member = object.begin(); member != object.end();) {
        if (keep(*member))
            ++member;
        else
            member = object.erase(member);
    }
}

}  // namespace

void Settings::normalize() {
    if (theme != "dark" && theme != "system" && theme != "light")
        theme = "system";
    if (book_order != "hebrew" && book_order != "english")
        book_order = "english";
    // Out of range means the default, not the nearest bound.
    if (!within(scale, 0.75, 2.0))
        scale = 1.0;
    if (!within(width, 640, 16000))
        width = 1280.0;
    if (!within(height, 480, 16000))
        height = 850.0;

    std::erase_if(hidden, [](std::string const& kind) { return !is_pane_kind(kind); });

    if (named.is_array()) {
        auto& entries = named.get_ref<Value::array_t&>();
        std::erase_if(entries, [](Value const& entry) { return !is_saved_layout(entry); });
    } else {
        named = Value::array();
    }

    if (shortcuts.is_object())
        keep_members(shortcuts, [](Value const& key_text) { return key_text.is_string(); });
    else
        shortcuts = Value::object();

    if (windows.is_object()) {
        keep_members(windows, [](Value const& entry) { return entry.is_object(); });
        for (auto& entry : windows) {
            normalize_window_size(entry, "width", 320, 16000, 700.0);
            normalize_window_size(entry, "height", 240, 16000, 650.0);
        }
    } else {
        windows = Value::object();
    }

    std::sort(hidden.begin(), hidden.end());
    hidden.erase(std::unique(hidden.begin(), hidden.end()), hidden.end());
}

}  // namespace tamsel
