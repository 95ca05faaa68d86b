#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/book_downloads/catalog/catalog_entry.h"
#include "base/json.h"
#include "base/result.h"

namespace tamsel::book_downloads {

// The one series of verse-by-verse Bible commentaries that the index offers, by the prefix
// of its titles (the commentator, " on ") and the kind label its entries carry.
inline constexpr std::string_view sefaria_commentary_prefix = "Rashi on ";
inline constexpr std::string_view sefaria_commentary_label = "Rashi";

// The book code of a title that names a Bible book ("I Samuel" reads as "1 Samuel"), or
// nothing.
std::optional<std::string_view> book_label(std::string_view title);

// Appends the title entries of one node of Sefaria's index and of the nodes below it. Nodes
// of unexpected shape give nothing; it never fails.
void parse_sefaria_index(json::Value const& node, Catalogue& entries);

// The whole list step for the index body: one JSON value that must be an array; the entries
// of its elements sorted by id (stable) with repeated ids dropped; none fails.
Result<Catalogue> parse_sefaria_list(std::string_view body);

// The free editions of a title entry from the body of its version list, in list order.
// `sefaria` is the text interface's address without a path.
Result<Catalogue> parse_sefaria_editions(CatalogEntry const& title, std::string_view body,
                                         std::string_view sefaria);

}  // namespace tamsel::book_downloads
