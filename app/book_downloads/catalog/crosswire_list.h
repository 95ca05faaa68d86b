#pragma once

#include <string_view>

#include "app/book_downloads/catalog/catalog_entry.h"
#include "base/result.h"

namespace tamsel::book_downloads {

// Reads CrossWire's "mods.d.tar.gz" from memory: every module configuration of the archive
// that is unlocked, freely licensed and of a supported driver becomes one entry, in archive
// order. `archive` is CrossWire's address without a path; the package addresses lie on it.
// Fails when an entry declares too much, when the archive is damaged, when a configuration
// is not UTF-8, or when no module qualifies.
Result<Catalogue> parse_crosswire_list(std::string_view body, std::string_view archive);

// Whether a licence text is one of the free licences we accept: compared after trimming and
// lower-casing its ASCII letters.
bool is_free_licence(std::string_view licence);

}  // namespace tamsel::book_downloads
