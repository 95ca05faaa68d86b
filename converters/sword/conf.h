#pragma once

// The configuration file of a module: one section whose name is the module's name, and keys
// that may be repeated and continued over several lines.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::sword {

// Every key of the file with all its values in file order. Keys are compared byte for byte
// and iterate in byte order.
using ConfigurationFields = std::map<std::string, std::vector<std::string>, std::less<>>;

// The last value of a key; a missing key and an empty last value are both absent.
std::optional<std::string_view> lookup(ConfigurationFields const& fields, std::string_view key);

struct Configuration {
    std::string name;  // the section name, between "[" and "]"
    ConfigurationFields fields;
};

// The text of a configuration file: valid UTF-8 is kept as it is (a byte-order mark stays
// as U+FEFF); otherwise a byte-order mark chooses UTF-8 or UTF-16, and without one the bytes
// are windows-1252. Never fails.
std::string decode_configuration_bytes(std::string_view bytes);

// Parses the text of a configuration file. Fails with "Invalid configuration line: {}",
// "Multiple module sections are not supported", "Incomplete module configuration" or, for
// a module with a "CipherKey", "Locked, not opened".
Result<Configuration> parse_configuration(std::string_view text);

struct ConfigurationFile {
    Configuration configuration;
    std::filesystem::path library;  // two folders above the canonical configuration path
};

// Reads and parses the configuration file at `path`, which normally lies in the "mods.d"
// folder of a library. Failures name the path and carry the operating system's error text,
// or are those of `parse_configuration`, or "Expected library/mods.d/module.conf".
Result<ConfigurationFile> read_configuration(std::filesystem::path const& path);

}  // namespace tamsel::sword
