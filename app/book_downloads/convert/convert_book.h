#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/book_downloads/catalog/catalog_entry.h"
#include "base/result.h"

namespace tamsel::book_downloads {

// Turns a downloaded book (an eBible USFM archive, a CrossWire module archive or a Sefaria
// version document, chosen by the entry's `source`) into one module file below
// "<work_folder>/converted", and returns that file's path. `work_folder` is an empty folder
// the caller owns and removes afterwards, whatever the outcome; nothing is written outside
// it. `converter` is the SWORD converter program (CrossWire only), `digest` the book file's
// SHA-256 as the download computed it. The cancel flag is read while unpacking, while the
// converter runs and before the module is written.
//
// Every converted book records where it came from in its `source`: the entry's source and
// address, its edition, the time and the digest. An eBible or Sefaria book then takes its
// id, title, short name, language, direction, edition and (in front of its own) licence
// from the entry; a Sefaria edition with verse links gains them first.
Result<std::filesystem::path> convert_book(CatalogEntry const& entry,
                                           std::filesystem::path const& book_file,
                                           std::filesystem::path const& work_folder,
                                           std::filesystem::path const& converter,
                                           std::string_view digest,
                                           std::atomic<bool> const& cancel);

// The line that records a converted book's origin, for the given time in whole seconds
// since 1970.
std::string conversion_provenance(CatalogEntry const& entry, std::int64_t seconds,
                                  std::string_view digest);

// Verifies every checksum list ("signature.txt.asc") among `files` against the files it
// names, which must lie inside `root` once every link is resolved. Files no list names are
// not verified, and a book without a list passes. The signature wrapped around a list is
// not checked: nothing here proves who made the archive, only that it arrived whole.
Result<void> verify_checksum_list(std::filesystem::path const& root,
                                  std::vector<std::filesystem::path> const& files);

// The files among `files` whose extension is exactly "vrs", in list order.
std::vector<std::filesystem::path> find_numbering_files(
    std::vector<std::filesystem::path> const& files);

}  // namespace tamsel::book_downloads
