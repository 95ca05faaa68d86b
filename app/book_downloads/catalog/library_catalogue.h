#pragma once

#include <string_view>

#include "app/book_downloads/catalog/catalog_entry.h"
#include "base/result.h"

namespace tamsel::book_downloads {

// Reads the own library's "catalogue.json". `library` is the book-library server's address
// without a path ("https://host"); the entries' book and checksum-list addresses lie on it.
// Returns the entries in the order of `modules`, or the error of the first module that breaks
// a rule: no entry is skipped.
Result<Catalogue> parse_library_catalogue(std::string_view body, std::string_view library);

}  // namespace tamsel::book_downloads
