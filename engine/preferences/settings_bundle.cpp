#include "engine/preferences/settings_bundle.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include "base/text.h"
#include "engine/assistant/connections.h"
#include "engine/preferences/json_text.h"

namespace tamsel {

namespace {

using json::Value;

constexpr char const* invalid_file_text =
    "This is not a valid Orvelle Tamsel settings file. Nothing was changed.";
constexpr char const* other_format_text =
    "This settings file is for a different format or version. Nothing was changed.";
constexpr char const* unknown_kind_text = "Unknown library file kind. Nothing was changed.";
constexpr char const* invalid_assistant_text = "Invalid assistant settings. Nothing was changed.";
constexpr char const* invalid_backup_text = "Invalid notes backup folder. Nothing was changed.";

constexpr std::array<char const*, 8> bundle_keys = {"format",    "version",          "settings",
                                                    "library",   "hidden_documents", "notes_backup",
                                                    "assistant", "automatic_updates"};
constexpr std::size_t settings_index = 2;
constexpr std::size_t library_index = 3;

// The names from the top of the text down to one object: member keys, and "[n]" for the
// n-th element of an array.
using Place = std::vector<std::string>;

std::string element_name(std::size_t index) {
    return "[" + std::to_string(index) + "]";
}

bool is_member(Place const& place, std::size_t depth, std::size_t index) {
    return place.size() > depth &&
           (place[depth] == bundle_keys[index] || place[depth] == element_name(index));
}

// Which repeated keys make a file invalid. The strict reader keeps the last of repeated keys,
// so repeats are looked for apart: every key of the bundle itself and of `library`, the
// known keys of `settings` and every key of its `appearance`. Repeats inside the free JSON
// values of the settings and in `assistant` are allowed, as the settings file allows them.
class RepeatPolicy {
  public:
    RepeatPolicy() {
        if (auto ordered = Settings{}.to_ordered())
            for (auto const& item : ordered->items())
                m_settings_keys.insert(item.key());
    }

    bool refused(Place const& place, std::string const& key) const {
        if (place.empty())
            return true;
        if (place.size() == 1 && is_member(place, 0, library_index))
            return true;
        if (!is_member(place, 0, settings_index))
            return false;
        if (place.size() == 1)
            return m_settings_keys.contains(key);
        return place.size() == 2 && place[1] == "appearance";
    }

  private:
    std::set<std::string> m_settings_keys;
};

// Walks the text once more and stops at the first repeated key that the policy refuses.
class RepeatFinder : public nlohmann::json_sax<Value> {
  public:
    explicit RepeatFinder(RepeatPolicy const& policy) : m_policy(policy) {}

    bool found() const { return m_found; }

    bool key(string_t& key) override {
        auto& frame = m_frames.back();
        frame.current = key;
        if (!frame.keys.insert(key).second && m_policy.refused(m_place, key)) {
            m_found = true;
            return false;
        }
        return true;
    }
    bool start_object(std::size_t) override { return enter(true); }
    bool start_array(std::size_t) override { return enter(false); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, string_t const&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override {
        return false;
    }

  private:
    struct Frame {
        bool object = false;
        std::set<std::string> keys;
        std::string current;
        std::size_t next = 0;
    };

    // The name under which the next value of the innermost container stands.
    std::optional<std::string> next_name() {
        if (m_frames.empty())
            return std::nullopt;
        auto& frame = m_frames.back();
        if (frame.object)
            return frame.current;
        return element_name(frame.next++);
    }
    bool scalar() {
        next_name();
        return true;
    }
    bool enter(bool object) {
        if (auto name = next_name())
            m_place.push_back(std::move(*name));
        Frame frame;
        frame.object = object;
        m_frames.push_back(std::move(frame));
        return true;
    }
    bool leave() {
        m_frames.pop_back();
        if (!m_place.empty() && m_frames.size() == m_place.size())
            m_place.pop_back();
        return true;
    }

    RepeatPolicy const& m_policy;
    std::vector<Frame> m_frames;
    Place m_place;
    bool m_found = false;
};

Result<bool> has_refused_repeat(std::string_view text) {
    static RepeatPolicy const policy;
    RepeatFinder finder(policy);
    try {
        Value::sax_parse(text.begin(), text.end(), &finder);
    } catch (std::exception const& error) {
        // The strict reader accepted the text already; nlohmann has no reason to throw.
        return failure(error.what());
    }
    return finder.found();
}

// The eight members in field order, from an object holding exactly the eight keys or from an
// array of exactly eight values.
Result<std::array<Value const*, 8>> bundle_members(Value const& value) {
    std::array<Value const*, 8> members{};
    if (value.is_array()) {
        if (value.size() != members.size())
            return failure("expected an array of 8 elements");
        for (std::size_t index = 0; index < members.size(); ++index)
            members[index] = &value[index];
        return members;
    }
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), "struct Bundle"));
    if (value.size() != members.size())
        return failure("expected the 8 fields of a settings file");
    for (std::size_t index = 0; index < members.size(); ++index) {
        auto found = value.find(bundle_keys[index]);
        if (found == value.end())
            return failure(json::missing_field(bundle_keys[index]));
        members[index] = &*found;
    }
    return members;
}

Result<Bundle> read_bundle(std::string_view text) {
    auto value = TRY(json::parse(text, {.duplicates = json::Duplicates::KeepLast}));
    if (TRY(has_refused_repeat(text)))
        return failure("repeated field");
    auto members = TRY(bundle_members(value));
    Bundle bundle;
    bundle.format = TRY(json::read_string(*members[0]));
    bundle.version = TRY(json::read_u32(*members[1]));
    if (!members[settings_index]->is_object())
        return failure(json::invalid_type(json::describe(*members[2]), "struct Settings"));
    bundle.settings = TRY(Settings::from_value(*members[settings_index]));
    bundle.library = TRY(Options::from_value(*members[library_index]));
    bundle.hidden_documents = TRY(json::read_strings(*members[4]));
    bundle.notes_backup = TRY(json::read_string(*members[5]));
    bundle.assistant = *members[6];
    bundle.automatic_updates = TRY(json::read_bool(*members[7]));
    return bundle;
}

bool known_kinds(std::vector<std::string> const& kinds) {
    static auto const defaults = Options::default_kinds();
    return std::ranges::all_of(kinds, [](std::string const& kind) {
        return std::ranges::find(defaults, kind) != defaults.end();
    });
}

}  // namespace

Result<std::string> Bundle::write_pretty() const {
    if (!is_valid_utf8(notes_backup.native()))
        return failure(invalid_path_text);
    json::Ordered object = json::Ordered::object();
    object["format"] = format;
    object["version"] = version;
    object["settings"] = TRY(settings.to_ordered());
    object["library"] = TRY(library.to_value());
    object["hidden_documents"] = hidden_documents;
    object["notes_backup"] = notes_backup.native();
    // An untyped value keeps its members in ascending key order at every level.
    object["assistant"] = json::Ordered(assistant);
    object["automatic_updates"] = automatic_updates;
    return write_json(object, JsonLayout::Pretty);
}

Result<Bundle> import_settings_file(std::string_view text) {
    auto read = read_bundle(text);
    if (!read)
        return failure(invalid_file_text);
    auto bundle = std::move(*read);
    if (bundle.format != settings_export_format || bundle.version != settings_export_version)
        return failure(other_format_text);
    TRY(bundle.settings.validate());
    if (!known_kinds(bundle.library.kinds))
        return failure(unknown_kind_text);
    if (!assistant::validate_connections_value(bundle.assistant))
        return failure(invalid_assistant_text);
    if (!bundle.notes_backup.is_absolute())
        return failure(invalid_backup_text);
    return bundle;
}

}  // namespace tamsel
