#pragma once

#include <filesystem>
#include <functional>

#include "app/book_downloads/book_client.h"
#include "app/book_downloads/catalog/catalog_entry.h"
#include "app/book_downloads/downloads.h"
#include "base/json.h"
#include "base/result.h"

namespace tamsel::book_downloads {

// The folder downloaded books are kept in, as the settings name it at the moment of asking.
// It takes the settings lock only for the copy.
using DownloadsFolder = std::function<Result<std::filesystem::path>()>;

// Installs one catalogue entry: checks the source's checksum list (before anything is
// downloaded), downloads the book into the downloads folder and keeps it there as
// "{id}-{uuid}.{ext}" (with Sefaria's verse links beside it), makes one module file from it
// in a work folder of its own (a book of our own library is only proven and stamped, every
// other source is converted), proves the result with the module opener and moves a copy
// into its kind folder below `downloads.modules_folder`, never replacing a file.
//
// The reply is {"path", "id", "reference"}: the installed file, the entry's id and the
// module's first verse (null without one). On every path the temporary files and the work
// folder are gone afterwards; the kept book and links files stay once they have their
// names, and so does the installed module once it was moved in. The catalogue is not
// refreshed here.
Result<json::Ordered> install_book(Downloads& downloads, BookClient& client,
                                   CatalogEntry const& entry,
                                   DownloadsFolder const& downloads_folder);

}  // namespace tamsel::book_downloads
