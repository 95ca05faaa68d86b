#pragma once

#include <string_view>

#include "app/book_downloads/catalog/catalog_entry.h"
#include "base/result.h"

namespace tamsel::book_downloads {

// Reads eBible's "translations.csv": every translation that the table marks downloadable and
// redistributable and that states its copyright becomes one Bible entry, in row order.
// `site` is eBible's address without a path. Rows are not deduplicated here.
Result<Catalogue> parse_ebible_catalogue(std::string_view body, std::string_view site);

}  // namespace tamsel::book_downloads
