#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/command.h"
#include "base/json.h"
#include "base/result.h"
#include "engine/reference/verse_ref.h"

namespace tamsel::commands {

// Reads the arguments of one call by key, as the page's command wrappers pass them. Every
// failure is the whole reply text: "invalid args `{key}` for command `{command}`: " and the
// reason, in the wording the front end shows. Keys that no command reads are ignored, and a
// raw byte payload fails every read, optional ones included.
class Arguments {
  public:
    // Both must outlive the reader.
    Arguments(std::string_view command, shell::Payload const& payload)
        : m_command(command), m_payload(payload) {}

    Result<std::string> text(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::uint32_t> u32(std::string_view key) const;
    // Any JSON value, passed on unchanged; the command checks its shape itself.
    Result<json::Value> value(std::string_view key) const;
    // A missing key and null both mean absent.
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<std::optional<json::Value>> optional_value(std::string_view key) const;
    Result<VerseRef> verse_ref(std::string_view key) const;

  private:
    enum class Presence { Required, Optional };
    // The value under `key`; null when an optional key is missing or null.
    Result<json::Value const*> find(std::string_view key, Presence presence) const;
    Error invalid(std::string_view key, Error const& reason) const;
    // A required value read by one of the typed readers, its error given the opening.
    template <typename Read>
    auto required(std::string_view key, Read read) const -> decltype(read(json::Value()));

    std::string_view m_command;
    shell::Payload const& m_payload;
};

}  // namespace tamsel::commands
