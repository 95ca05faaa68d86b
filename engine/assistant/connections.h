#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"
#include "engine/assistant/request_lock.h"

namespace tamsel::assistant {

inline constexpr char const* unknown_company_text = "Unknown company";
inline constexpr char const* invalid_mode_text = "Invalid connection mode";
inline constexpr char const* invalid_model_text = "Invalid model name";
inline constexpr char const* settings_unavailable_text = "Assistant settings unavailable";

inline constexpr char const* connections_file_name = "connections.json";
inline constexpr char const* connections_new_file_name = "connections.new";

// Whether the text is one of the two company ids, "anthropic" or "openai", byte for byte.
bool is_company(std::string_view company);

// One company's connection choice. The field order is the order in which they are written.
struct Connection {
    bool acknowledged = false;  // the user acknowledged the assistant's caution
    bool enabled = false;
    std::string mode;   // "key" or "subscription" (Anthropic only)
    std::string model;  // see is_model_name

    // {"acknowledged","enabled","mode","model"}, in this order.
    json::Ordered to_value() const;
    // Reads an object: members in any order, missing ones at their defaults, unknown ones
    // skipped, a repeated one refused.
    static Result<Connection> from_value(json::Value const& value);

    bool operator==(Connection const&) const = default;
};

// Company id to connection, in ascending byte order of the id.
using Connections = std::map<std::string, Connection>;

// 1 to 120 bytes of ASCII letters, digits and "-", ".", "/", ":", "_".
bool is_model_name(std::string_view model);

// Reads an object of company id to connection object. Every company is kept; the file reader
// drops the unknown ones.
Result<Connections> connections_from_value(json::Value const& value);

// The compact text of the file: companies ascending, members in field order, "{}" when empty.
std::string connections_to_text(Connections const& connections);

// The map in `folder`/connections.json: empty when the file cannot be looked up (nothing is
// created), the system's or the JSON reader's error when it cannot be read, and only the two
// known companies.
Result<Connections> load_connections(std::filesystem::path const& folder);

// Writes connections.new, flushes it to disk and moves it over connections.json. A failure
// before the move leaves the old file as it was.
Result<void> save_connections(std::filesystem::path const& folder, Connections const& connections);

// Checks the "assistant" member of a settings export: an object of known companies whose mode
// suits the company and whose model follows the model-name rule. Changes nothing.
Result<void> validate_connections_value(json::Value const& value);

// Replaces connections.json with a validated value, waiting for a running action to release
// the request lock first. A poisoned lock fails with "Assistant settings unavailable".
Result<void> replace_connections(std::filesystem::path const& folder, RequestLock& lock,
                                 json::Value const& value);

}  // namespace tamsel::assistant
