#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/book_downloads/catalog/catalog_entry.h"
#include "base/result.h"

namespace tamsel::book_downloads {

// The line stamped into a book of our own library: where it came from, its format revision,
// the time and the digest.
std::string library_provenance(CatalogEntry const& entry, std::int64_t seconds,
                               std::string_view digest);

// Makes a book of our own library ready to install: copies the kept `book_file` into
// "<work_folder>/converted/<kind folder>/<source_id>.<kind>", proves the copy is the module
// the entry promised, stamps its provenance and the time into its metadata row and checks
// its integrity. Returns the copy's path; the kept file is never changed.
//
// The file comes from the network, so nothing in it runs as our SQL: the module opener's
// checks come first, then every schema object must be one the module format creates (a
// trigger, a view or any other addition is refused), and the stamp is written on a
// connection that trusts no schema, runs in defensive mode and fires no trigger.
Result<std::filesystem::path> check_book_ready(CatalogEntry const& entry,
                                               std::filesystem::path const& book_file,
                                               std::filesystem::path const& work_folder,
                                               std::string_view digest,
                                               std::atomic<bool> const& cancel);

// The message of a library book that is not the one its list named.
inline constexpr char const* different_library_book_text =
    "Our library sent a different book than its list promised. Nothing was installed";

}  // namespace tamsel::book_downloads
