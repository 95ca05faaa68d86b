#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/book_downloads/catalog/catalog_entry.h"

namespace tamsel::testing {

// A small Bible module as our own library would serve it: two verses of Ruth and one of
// Genesis (Genesis listed second, so the module's own book order decides the first verse),
// written by the module writer below `root`. Returns the file's path.
std::filesystem::path write_library_bible(std::filesystem::path const& root, std::string const& id);

// Runs SQL on a module file outside the program, as a hostile source could have.
void run_sql(std::filesystem::path const& file, std::string const& sql);

// Where bibledit-data keeps the World English Bible in USFM, one file a book.
inline constexpr char const* web_usfm_folder = "/usr/share/bibledit/demo";

// An eBible-style archive of three books of that Bible (Obadiah, Philemon and 3 John) at
// its root, with a clear-signed "signature.txt.asc" listing them. With `altered` one book's
// bytes change after the list was made.
std::string ebible_archive(bool altered = false);

// Catalogue entries of those books and of the samples, as their sources list them, with the
// book file at `url`: CrossWire's WH2006, the eBible archive above, and an Obadiah edition
// of Sefaria in `language` ("en" or "he") titled `version`.
book_downloads::CatalogEntry wh2006_entry(std::string url);
book_downloads::CatalogEntry web_ebible_entry(std::string url);
book_downloads::CatalogEntry obadiah_entry(std::string const& language, std::string version,
                                           std::string url);

}  // namespace tamsel::testing
