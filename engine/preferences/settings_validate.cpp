// The strict check of settings that arrive from outside the settings file: the front end's
// save, a new downloads folder, an imported export file. Where normalisation repairs,
// this refuses the whole record.

#include <algorithm>

#include "base/text.h"
#include "engine/preferences/settings.h"

namespace tamsel {
namespace {

using json::Value;

constexpr char const* invalid_settings_text = "Some settings are invalid. Nothing was changed.";
constexpr char const* invalid_shape_text =
    "Invalid reading or layout settings. Nothing was changed.";
constexpr char const* invalid_named_layout_text = "A named layout is invalid. Nothing was changed.";
constexpr char const* unsupported_choice_text =
    "Some preferences are outside the supported choices. Nothing was changed.";

// The longest font family name the interface accepts, in bytes.
constexpr std::size_t max_font_bytes = 100;

bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

bool is_one_of(std::string const& text, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), text) != choices.end();
}

bool member_is_object(Value const& object, char const* key) {
    auto member = object.find(key);
    return member != object.end() && member->is_object();
}

// A dock layout as the front end saves it: an object whose `grid` and `panels` are objects.
bool is_dock_layout(Value const& layout) {
    return layout.is_object() && member_is_object(layout, "grid") &&
           member_is_object(layout, "panels");
}

bool is_hex_digit(char c) {
    return hex_digit_value(static_cast<unsigned char>(c)).has_value();
}

bool is_accent(std::string const& accent) {
    if (accent.empty())
        return true;
    return accent.size() == 7 && accent[0] == '#' &&
           std::all_of(accent.begin() + 1, accent.end(), is_hex_digit);
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_font_name(std::string const& font) {
    if (font.empty() || font.size() > max_font_bytes)
        return false;
    for (std::size_t offset = 0; offset < font.size();) {
        auto decoded = decode_utf8(font, offset);
        if (!decoded)
            return false;
        if (is_control(decoded->code_point))
            return false;
        offset += decoded->length;
    }
    return true;
}

bool supported_choices(Settings const& s) {
    Appearance const& a = s.appearance;
    return is_accent(a.accent) && is_font_name(a.font) && within(a.size, 0.75, 3.0) &&
           within(a.spacing, 1.0, 3.0) && a.column >= 30 && a.column <= 160 &&
           is_one_of(a.density, {"compact", "normal", "roomy"}) &&
           is_one_of(a.numbers, {"inline", "hidden", "superscript"}) &&
           is_one_of(a.strong, {"hover", "shown", "hidden"}) &&
           is_one_of(a.scrollbars, {"always", "hover"}) &&
           (!s.downloads_folder || s.downloads_folder->is_absolute()) &&
           std::all_of(s.extra_folders.begin(), s.extra_folders.end(),
                       [](auto const& folder) { return folder.is_absolute(); });
}

}  // namespace

Result<void> Settings::validate() const {
    // Normal form: only the order and repeats of `hidden` may differ from the normalised copy.
    Settings normalized = *this;
    normalized.normalize();
    Settings sorted = *this;
    std::sort(sorted.hidden.begin(), sorted.hidden.end());
    sorted.hidden.erase(std::unique(sorted.hidden.begin(), sorted.hidden.end()),
                        sorted.hidden.end());
    if (!(normalized == sorted))
        return failure(invalid_settings_text);

    if (!(reader.is_null() || reader.is_object()) || !(layout.is_null() || is_dock_layout(layout)))
        return failure(invalid_shape_text);

    // `named` is an array of objects here, as the normal form demands.
    for (auto const& entry : named) {
        auto layout = entry.find("layout");
        if (layout == entry.end() || !is_dock_layout(*layout))
            return failure(invalid_named_layout_text);
    }

    if (!supported_choices(*this))
        return failure(unsupported_choice_text);
    return {};
}

}  // namespace tamsel
