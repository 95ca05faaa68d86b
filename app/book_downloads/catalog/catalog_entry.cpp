/*
 * Writes catalogue entries as JSON, drops repeated ids and collects the strings of a JSON array.
 */
#include "app/book_downloads/catalog/catalog_entry.h"

#include <set>

namespace tamsel::book_downloads {

namespace {

template <typename T>
json::Ordered or_null(std::optional<T> const& value) {
    // An absent value becomes null and its key stays, so each entry object has the same keys.
    return value ? json::Ordered(*value) : json::Ordered(nullptr);
}

}  // namespace

json::Ordered CatalogEntry::to_json() const {
    json::Ordered object = json::Ordered::object();
    object["id"] = id;
    object["name"] = name;
    object["language"] = language;
    object["direction"] = direction;
    object["kind"] = kind;
    object["source"] = source;
    object["licence"] = licence;
    object["url"] = url;
    object["size"] = or_null(size);
    object["size_note"] = size_note;
    object["checksum"] = or_null(checksum);
    object["source_id"] = source_id;
    object["version"] = version;
    object["links_url"] = or_null(links_url);
    object["checksums_url"] = checksums_url;
    object["file"] = file;
    object["notes"] = notes;
    return object;
}

json::Ordered catalogue_to_json(Catalogue const& entries) {
    json::Ordered array = json::Ordered::array();
    for (auto const& entry : entries)
        array.push_back(entry.to_json());
    return array;
}

Catalogue dedup_catalogue(Catalogue entries) {
    std::set<std::string, std::less<>> seen;
    Catalogue kept;
    kept.reserve(entries.size());
    for (auto& entry : entries) {
        // insert reports whether the id was new, so ids a, b, a keep the first a and b. The set
        // holds its own copy of the id, which stays valid after the entry is moved.
        if (seen.insert(entry.id).second)
            kept.push_back(std::move(entry));
    }
    return kept;
}

std::vector<std::string> json_string_items(json::Value const& array) {
    std::vector<std::string> items;
    // Tested first because looping over a JSON object would visit its values, and strings among
    // them would be taken as items.
    if (!array.is_array())
        return items;
    for (auto const& item : array) {
        if (item.is_string())
            items.push_back(item.get<std::string>());
    }
    return items;
}

}  // namespace tamsel::book_downloads
