#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tamsel::book_downloads {

// The display names of the four book sources. Each is also the key by which the list action
// names its source, and the `source` of every entry that source offers.
inline constexpr std::string_view own_library_source = "Orvelle Tamsel library";
inline constexpr std::string_view crosswire_source = "CrossWire";
inline constexpr std::string_view ebible_source = "eBible.org";
inline constexpr std::string_view sefaria_source = "Sefaria";

// One book, or one edition of a book, offered by a source. Written as one JSON object whose
// keys stand in the order of the fields.
struct CatalogEntry {
    std::string id;  // key in the catalogue cache and in every later action
    std::string name;
    std::string language;
    std::string direction;  // "ltr" or "rtl"
    std::string kind;       // a module kind, or a kind label for Sefaria entries
    std::string source;     // the source's display name
    std::string licence;
    std::string url;  // address of the book file; empty for a Sefaria title entry
    std::optional<std::uint64_t> size;
    std::string size_note;
    std::optional<std::string> checksum;  // SHA-256 of the book file, 64 hexadecimal digits
    std::string source_id;
    std::string version;
    std::optional<std::string> links_url;  // Sefaria editions only
    std::string checksums_url;
    std::string file;
    std::string notes;

    json::Ordered to_json() const;
    bool operator==(CatalogEntry const&) const = default;
};

using Catalogue = std::vector<CatalogEntry>;

// A list reply: the entries as a JSON array of entry objects.
json::Ordered catalogue_to_json(Catalogue const& entries);

// Keeps the first entry of each id, in order, and drops every later entry with an id already
// seen. Ids are compared byte for byte.
Catalogue dedup_catalogue(Catalogue entries);

// The string items of a JSON array, in order; items of other types are passed over. Nothing
// for a value that is not an array.
std::vector<std::string> json_string_items(json::Value const& array);

}  // namespace tamsel::book_downloads
