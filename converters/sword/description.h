#pragma once

// What a converted module says about itself: its kind, the values of its metadata row, the
// source it came from (read from the "manifest.json" that the application leaves beside the
// unpacked module) and the licence lines of its configuration.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "converters/sword/conf.h"
#include "converters/sword/module_loading.h"

namespace tamsel::sword {

// The metadata values of a converted module, named as the fields of the module's metadata
// row; the row's remaining fields keep the defaults of a new row.
struct ModuleDescription {
    std::string id;
    std::string
        kind;  // "bible", "commentary", "dictionary", "lexicon", "book", "devotional", "map"
    std::string title;
    std::string short_name;
    std::string language;
    std::string direction;      // "ltr" or "rtl"
    std::string versification;  // a built-in scheme, or "source:" and the id
    std::string licence;
    std::string source;
    std::string content_version;
    // "H" or "G" for dictionaries keyed by Strong's numbers; empty otherwise.
    std::string strongs_prefix;

    bool operator==(ModuleDescription const&) const = default;
};

inline constexpr char const* unspecified_licence = "Not specified by source; personal use only";

// "H" when a "Feature" is "HebrewDef", else "G" when one is "GreekDef", else empty.
std::string strongs_prefix(ConfigurationFields const& fields);

// The kind of module that the driver and the features make.
std::string module_kind(ConfigurationFields const& fields);

// The numbering scheme that "Versification" names; a numbering without a built-in scheme
// gives "source:" followed by `id`.
std::string module_versification(ConfigurationFields const& fields, std::string_view id);

// The last value of "TextSource", or "" when there is none.
std::string text_source(ConfigurationFields const& fields);

// One "key: value" line for every value of the keys "About", "Copyright…" and "…License…",
// keys in byte order and values in file order.
std::vector<std::string> module_licence_text(ConfigurationFields const& fields);

// The source text "CrossWire archive {}; sha256={}; {}" of the module named `name`, from the
// "manifest.json" in the parent folder of `library`. Fails with the message that names the
// missing or wrong piece: the folder, the file (with the system's error text), the JSON
// reader's error, the module's entry, its checksum or its archive name.
Result<std::string> manifest_source(std::filesystem::path const& library, std::string_view name,
                                    ConfigurationFields const& fields);

// Describes a loaded module, with `id` in place of the lower-cased section name when given.
// A locked module fails with "Locked, not opened"; the manifest's failures end it too. Empty
// or missing configuration values take their defaults and never fail.
Result<ModuleDescription> describe_module(SwordModule const& module,
                                          std::optional<std::string> const& id);

}  // namespace tamsel::sword
