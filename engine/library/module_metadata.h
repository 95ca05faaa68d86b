#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tamsel {

// The folder that holds modules of `kind` ("bible" -> "bibles", ...); any other kind fails
// with "Unknown module kind: " and the kind.
Result<std::string_view> kind_folder(std::string_view kind);
// The nine kinds with their folders, in the order above.
std::span<std::pair<std::string_view, std::string_view> const> kind_folders();

// The single metadata row of a module file, field for field in the order of its columns.
struct ModuleMetadata {
    std::string id;  // lower-case letters, digits and hyphens; also the file name stem
    std::string kind;
    std::string title;
    std::string short_name;
    std::string language;
    std::string direction;      // "ltr" or "rtl"
    std::string versification;  // a scheme code or a text the numbering resolver knows
    std::string licence;
    std::string source;
    std::string content_version;
    std::uint64_t imported_at = 0;  // seconds since 1970-01-01 UTC
    std::string importer_version;
    bool machine_read = false;  // the text came from text recognition

    // The metadata a producer starts from: short_name = title, language "und",
    // direction "ltr", versification "org", the default licence, empty source,
    // content_version "1", imported_at now, importer_version "1.0.4", not machine-read.
    static ModuleMetadata create(std::string id, std::string kind, std::string title);

    // The rules every written or opened module must meet, checked in a fixed order (the
    // lengths of the texts first); the first failure is returned with its message.
    Result<void> validate() const;

    // Bibles imported from e-Sword files name their numbering "source:..."; they follow the
    // English scheme. Changes the versification to "eng" when the rule applies.
    void fix_esword_versification();

    bool operator==(ModuleMetadata const&) const = default;
};

// The longest texts that a module's metadata and its book names may hold, in bytes. Every
// catalogue reply carries all of them to the page, so a title of megabytes would stall the
// window at every start; real modules stay far inside. The versification may hold "vrs:"
// and a whole numbering file, the licence a publisher's full notice.
inline constexpr std::size_t metadata_text_limit = 4096;
inline constexpr std::size_t metadata_licence_limit = 65536;
inline constexpr std::size_t metadata_versification_limit = 262144;

// A module's book list is bounded the same way: the writer takes only the 92 book codes,
// each once, so a longer list comes from a file made elsewhere.
inline constexpr std::size_t module_book_limit = 92;
inline constexpr char const* too_many_books_text = "Module lists more than 92 books";

// One metadata text with the name that messages give it ("short name") and its limit.
struct MetadataTextField {
    std::string ModuleMetadata::*member;
    std::string_view name;
    std::size_t limit;
};
std::span<MetadataTextField const> metadata_text_fields();

// "Module <field> is longer than <limit> bytes".
Error metadata_too_long(std::string_view field, std::size_t limit);

inline constexpr char const* default_licence = "Not specified by source; personal use only";
inline constexpr char const* importer_version = "1.0.4";

}  // namespace tamsel
