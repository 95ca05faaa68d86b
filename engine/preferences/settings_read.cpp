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

// Each level that passes an error up puts its own key in front, so a bad size inside the
// appearance object ends up as "field `appearance`: field `size`: ..." once from_value has added
// its part.
Error field_error(std::string_view key, Error const& cause) {
    return Error("field `" + std::string(key) + "`: " + cause.render());
}

// Integers count as numbers here, so 2 is read as 2.0. Ranges are not checked; Settings::normalize
// replaces values out of range after loading.
Result<double> read_float(Value const& value) {
    if (!value.is_number())
        return failure(json::invalid_type(json::describe(value), "f64"));
    return value.get<double>();
}

// The strings become paths in the order given, without a look at whether the folders exist.
Result<std::vector<std::filesystem::path>> read_paths(Value const& value) {
    auto texts = TRY(json::read_strings(value));
    return std::vector<std::filesystem::path>(texts.begin(), texts.end());
}

// Null stays null in the free JSON fields: it does not bring back the default.
Result<Value> read_any(Value const& value) {
    // The value is copied whatever its type, so this reader cannot refuse a file. A wrong shape in
    // `named`, `shortcuts` or `windows` is replaced later by Settings::normalize.
    return value;
}

// Null means "no choice made" and gives an empty optional; it is not a type error as it is for a
// required member.
Result<std::optional<bool>> read_optional_bool(Value const& value) {
    if (value.is_null())
        return std::nullopt;
    return TRY(json::read_bool(value));
}

Result<std::optional<std::filesystem::path>> read_optional_path(Value const& value) {
    if (value.is_null())
        return std::nullopt;
    return std::filesystem::path(TRY(json::read_string(value)));
}

// One known member: its key and how its value is read into the record.
template <typename Record>
struct Field {
    std::string_view key;
    // A plain function pointer, so that readers for members of different types fit in one
    // constexpr table. On failure the record's member is left as it was.
    Result<void> (*read)(Record&, Value const&);
};

// The field of `key`, or nullptr for a key the record does not know.
template <typename Record, std::size_t Count>
Field<Record> const* find_field(std::array<Field<Record>, Count> const& fields,
                                std::string_view key) {
    // The answer points into the table passed in, so that table must outlive it; the two tables
    // here are constants at namespace scope.
    auto found = std::find_if(fields.begin(), fields.end(),
                              [&](auto const& field) { return field.key == key; });
    return found == fields.end() ? nullptr : &*found;
}

// Member and Read are template arguments, not captured values, so every pairing becomes a separate
// function with the one signature that Field::read needs.
template <typename Record, auto Member, auto Read>
Result<void> read_member(Record& record, Value const& value) {
    // TRY returns before the assignment when Read fails.
    record.*Member = TRY(Read(value));
    return {};
}

template <auto Member, auto Read>
constexpr Field<Appearance> appearance_field(std::string_view key) {
    return {key, read_member<Appearance, Member, Read>};
}

// The order is part of the file format, because the array form is read by position: a field
// inserted in the middle would shift the values of arrays already written. The size must equal the
// number of entries, since a spare slot would hold a null `read`. The count 11 is also spelled out
// in an error text below.
constexpr std::array<Field<Appearance>, 11> appearance_fields{{
    appearance_field<&Appearance::accent, json::read_string>("accent"),
    appearance_field<&Appearance::font, json::read_string>("font"),
    appearance_field<&Appearance::size, read_float>("size"),
    appearance_field<&Appearance::spacing, read_float>("spacing"),
    appearance_field<&Appearance::column, json::read_u32>("column"),
    appearance_field<&Appearance::density, json::read_string>("density"),
    appearance_field<&Appearance::numbers, json::read_string>("numbers"),
    appearance_field<&Appearance::headings, json::read_bool>("headings"),
    appearance_field<&Appearance::strong, json::read_string>("strong"),
    appearance_field<&Appearance::scrollbars, json::read_string>("scrollbars"),
    appearance_field<&Appearance::animations, json::read_bool>("animations"),
}};

// An object of the known keys (a missing one keeps its default, an unknown one fails) or an
// array of the values in field order.
Result<Appearance> read_appearance(Value const& value) {
    Appearance appearance;
    if (value.is_object()) {
        for (auto const& [key, member] : value.items()) {
            auto const* field = find_field(appearance_fields, key);
            if (!field)
                return failure("unknown field `" + key + "` in appearance");
            if (auto read = field->read(appearance, member); !read)
                return failure(field_error(key, read.error()));
        }
        return appearance;
    }
    if (value.is_array()) {
        // Only too many elements fail. A shorter array is accepted: with two elements, accent and
        // font are set and the other nine fields keep their defaults.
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

template <auto Member, auto Read>
constexpr Field<Settings> settings_field(std::string_view key) {
    return {key, read_member<Settings, Member, Read>};
}

// Unlike the appearance table, this one is searched by key only, so its order does not affect
// reading. A key listed here is also one that may not repeat in the text.
constexpr std::array<Field<Settings>, 18> settings_fields{{
    settings_field<&Settings::appearance, read_appearance>("appearance"),
    settings_field<&Settings::theme, json::read_string>("theme"),
    settings_field<&Settings::scale, read_float>("scale"),
    settings_field<&Settings::scale_manual, read_optional_bool>("scale_manual"),
    settings_field<&Settings::width, read_float>("width"),
    settings_field<&Settings::height, read_float>("height"),
    settings_field<&Settings::maximized, json::read_bool>("maximized"),
    settings_field<&Settings::layout, read_any>("layout"),
    settings_field<&Settings::hidden, json::read_strings>("hidden"),
    settings_field<&Settings::book_order, json::read_string>("book_order"),
    settings_field<&Settings::reader, read_any>("reader"),
    settings_field<&Settings::hidden_books, json::read_strings>("hidden_books"),
    settings_field<&Settings::extra_folders, read_paths>("extra_folders"),
    settings_field<&Settings::named, read_any>("named"),
    settings_field<&Settings::shortcuts, read_any>("shortcuts"),
    settings_field<&Settings::preset, json::read_string>("preset"),
    settings_field<&Settings::windows, read_any>("windows"),
    settings_field<&Settings::downloads_folder, read_optional_path>("downloads_folder"),
}};

// A parsed value cannot show a repeated key, so the text is walked once more for the keys of
// the settings object and of its `appearance` object. Repeats of unknown top-level keys are
// allowed (the last one wins), and so are repeats inside the free JSON values.
class RepeatedKeyFinder : public nlohmann::json_sax<Value> {
  public:
    std::optional<std::string> const& repeated() const { return m_repeated; }

    bool key(string_t& key) override {
        if (m_depth == 1) {
            // Set anew at each top-level key, so that start_object knows whether the object about
            // to open is the value of `appearance`.
            m_in_appearance_key = key == "appearance";
            // The lookup comes first, so unknown keys never enter the set and may repeat.
            if (find_field(settings_fields, key) && !m_top_keys.insert(key).second)
                return found(key);
        } else if (m_depth == 2 && m_appearance_object) {
            // Unknown keys are recorded here too. The set needs no clearing between objects,
            // because a second `appearance` key ends the walk before its value opens.
            if (!m_appearance_keys.insert(key).second)
                return found(key);
        }
        return true;
    }
    bool start_object(std::size_t) override {
        ++m_depth;
        // The depth test keeps out deeper objects: in the array form of `appearance`, an object
        // among the elements opens at depth 3 and its keys are not checked.
        if (m_depth == 2 && m_in_appearance_key)
            m_appearance_object = true;
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override {
        // Arrays count as levels too; otherwise the keys of an object inside a top-level array
        // would be taken for depth 2.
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
    // Returning false makes the parser stop, so the first repeat in the text is the one reported.
    bool found(std::string const& key) {
        m_repeated = key;
        return false;
    }
    bool leave() {
        // Tested before the decrement: depth 2 here means that a direct member of the settings
        // object is closing.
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

// Starts from the defaults, so missing keys keep them, and stops at the first member that fails.
// The result is not normalized; load_file does that itself.
Result<Settings> Settings::from_value(Value const& value) {
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), "struct Settings"));
    Settings settings;
    for (auto const& [key, member] : value.items()) {
        auto const* field = find_field(settings_fields, key);
        if (!field) {
            // Kept instead of refused, in contrast to an unknown key in `appearance`.
            settings.extras[key] = member;
            continue;
        }
        if (auto read = field->read(settings, member); !read)
            return failure(field_error(key, read.error()));
    }
    return settings;
}

// Parses twice: once for the value, once for repeated keys. For {"theme": 1, "theme": "dark"} the
// value alone would show only "dark" and pass; the second walk refuses it. In load_file any
// failure here leads to the file being set aside as damaged.
Result<Settings> Settings::from_json(std::string_view text) {
    // Repeats are settled below: only known keys may not repeat.
    auto value = TRY(json::parse(
        text, {.duplicates = json::Duplicates::KeepLast, .max_depth = max_settings_depth}));
    // Text that is not an object skips the walk and gets its type error from from_value.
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

// The match is exact and case-sensitive. Settings::normalize drops hidden entries that fail it, so
// a new pane kind must be added here or its hidden state is lost.
bool is_pane_kind(std::string_view text) {
    static constexpr std::string_view pane_kinds[] = {
        "bible",      "notes",      "words",      "topics",    "search",    "library",
        "parallel",   "document",   "navigator",  "resources", "inspector", "assistant",
        "commentary", "dictionary", "references", "comparison"};
    return std::find(std::begin(pane_kinds), std::end(pane_kinds), text) != std::end(pane_kinds);
}

}  // namespace tamsel
