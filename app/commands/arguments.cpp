/*
 * Turns one call's payload into typed arguments. Every reader goes through find, which settles
 * whether the payload is JSON and whether the key is there; required then applies a typed reader
 * to the value. Errors from both stages pass through invalid, so they share one opening that names
 * the key and the command.
 */
#include "app/commands/arguments.h"

namespace tamsel::commands {

Error Arguments::invalid(std::string_view key, Error const& reason) const {
    return Error("invalid args `" + std::string(key) + "` for command `" + std::string(m_command) +
                 "`: " + reason.render());
}

Result<json::Value const*> Arguments::find(std::string_view key, Presence presence) const {
    auto const* object = std::get_if<json::Value>(&m_payload);
    if (!object) {
        return failure(
            invalid(key, Error("command " + std::string(m_command) + " expected a value for key " +
                               std::string(key) + " but the IPC call used a bytes payload")));
    }
    // A payload that is not an object has no keys at all.
    json::Value const* found = nullptr;
    // Without this test, find would be asked of texts, numbers or lists; here they simply count as
    // lacking the key.
    if (object->is_object()) {
        auto member = object->find(key);
        if (member != object->end())
            found = &*member;
    }
    // Null counts as absent only for optional keys. A required key holding null is returned as
    // found, and the reader decides: value passes it on.
    if (presence == Presence::Optional)
        return found && !found->is_null() ? found : nullptr;
    if (!found) {
        return failure(invalid(key, Error("command " + std::string(m_command) +
                                          " missing required key " + std::string(key))));
    }
    // The pointer leads into the payload, so it is valid only as long as the payload is.
    return found;
}

template <typename Read>
auto Arguments::required(std::string_view key, Read read) const -> decltype(read(json::Value())) {
    auto const* value = TRY(find(key, Presence::Required));
    auto typed = read(*value);
    if (!typed)
        return failure(invalid(key, typed.error()));
    return typed;
}

Result<std::string> Arguments::text(std::string_view key) const {
    return required(key, json::read_string);
}

Result<bool> Arguments::boolean(std::string_view key) const {
    return required(key, json::read_bool);
}

Result<std::uint32_t> Arguments::u32(std::string_view key) const {
    return required(key, json::read_u32);
}

Result<json::Value> Arguments::value(std::string_view key) const {
    return *TRY(find(key, Presence::Required));
}

Result<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
    auto const* value = TRY(find(key, Presence::Optional));
    if (!value)
        return std::nullopt;
    // A present value of the wrong type is an error, not an absent argument.
    auto read = json::read_string(*value);
    if (!read)
        return failure(invalid(key, read.error()));
    return std::optional(std::move(*read));
}

Result<std::optional<json::Value>> Arguments::optional_value(std::string_view key) const {
    auto const* value = TRY(find(key, Presence::Optional));
    if (!value)
        return std::nullopt;
    return std::optional(*value);
}

Result<VerseRef> Arguments::verse_ref(std::string_view key) const {
    return required(key, VerseRef::from_json);
}

}  // namespace tamsel::commands
