// Reading a Settings record from JSON text or from a parsed value.

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "engine/preferences/settings.h"

namespace tamsel {
namespace {

using json::Value;

// The settings object is the first level; deeper files are refused as damaged.
constexpr std::size_t max_settings_depth = 127;

Error field_error(std::string_view key, Error const& cause) {
    return Error("field `" + std::string(key) + "`: " + cause.render());
}

Result<std::string> read_text(Value const& value) {
    return json::read_string(value);
}

Result<double> read_float(Value const& value) {
    if (!value.is_number())
        return failure(json::invalid_type(json::describe(value), "f64"));
    return value.get<double>();
}

Result<std::vector<std::string>> read_texts(Value const& value) {
    if (!value.is_array())
        return failure(json::invalid_type(json::describe(value), "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (auto const& element : value)
        texts.push_back(TRY(json::read_string(element)));
    return texts;
}

Result<std::filesystem::path> read_path(Value const& value) {
    return std::filesystem::path(TRY(json::read_string(value)));
}

// One known member: its key and how its value is read into the record.
template <typename Record>
struct Field {
    std::string_view key;
    Result<void> (*read)(Record&, Value const&);
};

using AppearanceField = Field<Appearance>;
using SettingsField = Field<Settings>;

constexpr std::array<AppearanceField, 11> appearance_fields{{
    {"accent",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.accent = TRY(read_text(v));
         return {};
     }},
    {"font",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.font = TRY(read_text(v));
         return {};
     }},
    {"size",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.size = TRY(read_float(v));
         return {};
     }},
    {"spacing",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.spacing = TRY(read_float(v));
         return {};
     }},
    {"column",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.column = TRY(json::read_u32(v));
         return {};
     }},
    {"density",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.density = TRY(read_text(v));
         return {};
     }},
    {"numbers",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.numbers = TRY(read_text(v));
         return {};
     }},
    {"headings",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.headings = TRY(json::read_bool(v));
         return {};
     }},
    {"strong",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.strong = TRY(read_text(v));
         return {};
     }},
    {"scrollbars",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.scrollbars = TRY(read_text(v));
         return {};
     }},
    {"animations",
     [](Appearance& a, Value const& v) -> Result<void> {
         a.animations = TRY(json::read_bool(v));
         return {};
     }},
}};

// An object of the known keys (a missing one keeps its default, an unknown one fails) or an
// array of the values in field order.
Result<Appearance> read_appearance(Value const& value) {
    Appearance appearance;
    if (value.is_object()) {
        for (auto const& [key, member] : value.items()) {
            auto const* field = std::find_if(appearance_fields.begin(), appearance_fields.end(),
                                             [&](auto const& f) { return f.key == key; });
            if (field == appearance_fields.end())
                return failure("unknown field `" + key + "` in appearance");
            if (auto read = field->read(appearance, member); !read)
                return failure(field_error(key, read.error()));
        }
        return appearance;
    }
    if (value.is_array()) {
        if (value.size() > appearance_fields.size())
            return failure("invalid length " + std::to_string(value.size()) +
                           ", expected struct Appearance with 11 elements");
        for (std::size_t index = 0; index < value.size(); ++index) {
            auto const& field = appearance_fields[index];
            if (auto read = field.read(appearance, value[index]); !read)
                return failure(field_error(field.key, read.error()));
        }
        return appearance;
    }
    return failure(json::invalid_type(json::describe(value), "struct Appearance"));
}

// Null stays null in the free JSON fields: it does not bring back the default.
constexpr std::array<SettingsField, 18> settings_fields{{
    {"appearance",
     [](Settings& s, Value const& v) -> Result<void> {
         s.appearance = TRY(read_appearance(v));
         return {};
     }},
    {"theme",
     [](Settings& s, Value const& v) -> Result<void> {
         s.theme = TRY(read_text(v));
         return {};
     }},
    {"scale",
     [](Settings& s, Value const& v) -> Result<void> {
         s.scale = TRY(read_float(v));
         return {};
     }},
    {"scale_manual",
     [](Settings& s, Value const& v) -> Result<void> {
         if (v.is_null())
             s.scale_manual.reset();
         else
             s.scale_manual = TRY(json::read_bool(v));
         return {};
     }},
    {"width",
     [](Settings& s, Value const& v) -> Result<void> {
         s.width = TRY(read_float(v));
         return {};
     }},
    {"height",
     [](Settings& s, Value const& v) -> Result<void> {
         s.height = TRY(read_float(v));
         return {};
     }},
    {"maximized",
     [](Settings& s, Value const& v) -> Result<void> {
         s.maximized = TRY(json::read_bool(v));
         return {};
     }},
    {"layout",
     [](Settings& s, Value const& v) -> Result<void> {
         s.layout = v;
         return {};
     }},
    {"hidden",
     [](Settings& s, Value const& v) -> Result<void> {
         s.hidden = TRY(read_texts(v));
         return {};
     }},
    {"book_order",
     [](Settings& s, Value const& v) -> Result<void> {
         s.book_order = TRY(read_text(v));
         return {};
     }},
    {"reader",
     [](Settings& s, Value const& v) -> Result<void> {
         s.reader = v;
         return {};
     }},
    {"hidden_books",
     [](Settings& s, Value const& v) -> Result<void> {
         s.hidden_books = TRY(read_texts(v));
         return {};
     }},
    {"extra_folders",
     [](Settings& s, Value const& v) -> Result<void> {
         auto texts = TRY(read_texts(v));
         s.extra_folders.assign(texts.begin(), texts.end());
         return {};
     }},
    {"named",
     [](Settings& s, Value const& v) -> Result<void> {
         s.named = v;
         return {};
     }},
    {"shortcuts",
     [](Settings& s, Value const& v) -> Result<void> {
         s.shortcuts = v;
         return {};
     }},
    {"preset",
     [](Settings& s, Value const& v) -> Result<void> {
         s.preset = TRY(read_text(v));
         return {};
     }},
    {"windows",
     [](Settings& s, Value const& v) -> Result<void> {
         s.windows = v;
         return {};
     }},
    {"downloads_folder",
     [](Settings& s, Value const& v) -> Result<void> {
         if (v.is_null())
             s.downloads_folder.reset();
         else
             s.downloads_folder = TRY(read_path(v));
         return {};
     }},
}};

template <typename Fields>
bool is_known(Fields const& fields, std::string_view key) {
    return std::any_of(fields.begin(), fields.end(), [&](auto const& f) { return f.key == key; });
}

// A parsed value cannot show a repeated key, so the text is walked once more for the keys of
// the settings object and of its `appearance` object. Repeats of unknown top-level keys are
// allowed (the last one wins), and so are repeats inside the free JSON values.
class RepeatedKeyFinder : public nlohmann::json_sax<Value> {
  public:
    std::optional<std::string> const& repeated() const { return m_repeated; }

    bool key(string_t& key) override {
        if (m_depth == 1) {
            m_in_appearance_key = key == "appearance";
            if (is_known(settings_fields, key) && !m_top_keys.insert(key).second)
                return found(key);
        } else if (m_depth == 2 && m_appearance_object) {
            if (!m_appearance_keys.insert(key).second)
                return found(key);
        }
        return true;
    }
    bool start_object(std::size_t) override {
        ++m_depth;
        if (m_depth == 2 && m_in_appearance_key)
            m_appearance_object = true;
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override {
        ++m_depth;
        return true;
    }
    bool end_array() override { return leave(); }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, string_t const&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override {
        return false;
    }

  private:
    bool found(std::string const& key) {
        m_repeated = key;
        return false;
    }
    bool leave() {
        if (m_depth == 2)
            m_appearance_object = false;
        --m_depth;
        return true;
    }

    int m_depth = 0;
    bool m_in_appearance_key = false;
    bool m_appearance_object = false;
    std::set<std::string> m_top_keys;
    std::set<std::string> m_appearance_keys;
    std::optional<std::string> m_repeated;
};

}  // namespace

Result<Settings> Settings::from_value(Value const& value) {
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), "struct Settings"));
    Settings settings;
    for (auto const& [key, member] : value.items()) {
        auto const* field = std::find_if(settings_fields.begin(), settings_fields.end(),
                                         [&](auto const& f) { return f.key == key; });
        if (field == settings_fields.end()) {
            settings.extras[key] = member;
            continue;
        }
        if (auto read = field->read(settings, member); !read)
            return failure(field_error(key, read.error()));
    }
    return settings;
}

Result<Settings> Settings::from_json(std::string_view text) {
    // Repeats are settled below: only known keys may not repeat.
    auto value = TRY(json::parse(
        text, {.duplicates = json::Duplicates::KeepLast, .max_depth = max_settings_depth}));
    if (value.is_object()) {
        RepeatedKeyFinder finder;
        try {
            Value::sax_parse(text.begin(), text.end(), &finder);
        } catch (std::exception const& error) {
            // The strict reader accepted the text already; nlohmann has no reason to throw.
            return failure(error.what());
        }
        if (finder.repeated())
            return failure(json::duplicate_field(*finder.repeated()));
    }
    return from_value(value);
}

bool is_pane_kind(std::string_view text) {
    static constexpr std::string_view pane_kinds[] = {
        "bible",      "notes",      "words",      "topics",    "search",    "library",
        "parallel",   "document",   "navigator",  "resources", "inspector", "assistant",
        "commentary", "dictionary", "references", "comparison"};
    return std::find(std::begin(pane_kinds), std::end(pane_kinds), text) != std::end(pane_kinds);
}

}  // namespace tamsel
