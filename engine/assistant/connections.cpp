/*
 * Turns the per-company connection choices into JSON and back, and keeps them in one file. Loading
 * parses the text, builds the map and drops company ids that is_company does not know; saving
 * writes a second file and moves it into place. A value from outside goes through
 * replace_connections, which checks it completely before it takes the request lock and writes, so
 * a refused value waits for nothing and leaves the file alone. Reading is lenient about missing
 * members; validation is what insists on a usable mode and model.
 */
#include "engine/assistant/connections.h"

#include <system_error>

#include "platform/files.h"

namespace tamsel::assistant {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t max_model_bytes = 120;

// Plain range tests keep the rule independent of the locale. A byte of a multi-byte UTF-8
// character fits none of them, whether char is signed or not.
bool is_model_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == ':' || c == '_';
}

}  // namespace

bool is_company(std::string_view company) {
    return company == "anthropic" || company == "openai";
}

bool is_model_name(std::string_view model) {
    if (model.empty() || model.size() > max_model_bytes)
        return false;
    for (char c : model)
        if (!is_model_byte(c))
            return false;
    return true;
}

json::Ordered Connection::to_value() const {
    json::Ordered value = json::Ordered::object();
    value["acknowledged"] = acknowledged;
    value["enabled"] = enabled;
    value["mode"] = mode;
    value["model"] = model;
    return value;
}

Result<Connection> Connection::from_value(json::Value const& value) {
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), "struct Connection"));
    Connection connection;
    // A member of the wrong type fails the whole connection. A missing "mode" or "model" stays
    // empty here, which validate_connections_value then refuses.
    for (auto const& [name, member] : value.items()) {
        if (name == "acknowledged")
            connection.acknowledged = TRY(json::read_bool(member));
        else if (name == "enabled")
            connection.enabled = TRY(json::read_bool(member));
        else if (name == "mode")
            connection.mode = TRY(json::read_string(member));
        else if (name == "model")
            connection.model = TRY(json::read_string(member));
    }
    return connection;
}

Result<Connections> connections_from_value(json::Value const& value) {
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), "a map"));
    Connections connections;
    for (auto const& [company, member] : value.items())
        connections[company] = TRY(Connection::from_value(member));
    return connections;
}

std::string connections_to_text(Connections const& connections) {
    json::Ordered value = json::Ordered::object();
    for (auto const& [company, connection] : connections)
        value[company] = connection.to_value();
    return json::to_compact(value);
}

Result<Connections> load_connections(fs::path const& folder) {
    fs::path const file = folder / connections_file_name;
    std::error_code error;
    (void)fs::status(file, error);
    // Only a failed lookup counts as having no connections. Once the file is found, a read or
    // parse error is passed on, so a damaged file is not mistaken for an empty one.
    if (error)
        return Connections{};
    auto text = TRY(platform::read_file(file));
    // Repeated members are refused at every level: a file we wrote never has one.
    auto value = TRY(json::parse(text));
    auto connections = TRY(connections_from_value(value));
    std::erase_if(connections, [](auto const& entry) { return !is_company(entry.first); });
    return connections;
}

Result<void> save_connections(fs::path const& folder, Connections const& connections) {
    fs::path const temporary = folder / connections_new_file_name;
    // A file left by an interrupted save is overwritten, never appended to or followed.
    std::error_code error;
    // Removing a symbolic link deletes the link and not its target.
    fs::remove(temporary, error);
    return platform::replace_file(folder / connections_file_name, connections_to_text(connections),
                                  temporary);
}

Result<void> validate_connections_value(json::Value const& value) {
    auto connections = TRY(connections_from_value(value));
    for (auto const& [company, connection] : connections) {
        if (!is_company(company))
            return failure(unknown_company_text);
        // "subscription" with "openai" fails here, and so does {"anthropic":{}}, whose mode is
        // still the empty default. An empty map has nothing to check and passes.
        bool mode_allowed = connection.mode == "key" ||
                            (connection.mode == "subscription" && company == "anthropic");
        if (!mode_allowed)
            return failure(invalid_mode_text);
        if (!is_model_name(connection.model))
            return failure(invalid_model_text);
    }
    return {};
}

Result<void> replace_connections(fs::path const& folder, RequestLock& lock,
                                 json::Value const& value) {
    TRY(validate_connections_value(value));
    auto connections = TRY(connections_from_value(value));
    auto written = lock.with_lock(
        [&](std::monostate&) -> Result<void> { return save_connections(folder, connections); });
    // A poisoned lock is told apart from a failed save by its message alone; save errors reach the
    // caller unchanged.
    if (!written && written.error().message() == poisoned_lock_text)
        return failure(settings_unavailable_text);
    return written;
}

}  // namespace tamsel::assistant
