#pragma once

#include <filesystem>
#include <memory>

#include "base/result.h"
#include "engine/documents/library_check.h"

namespace tamsel {

// The document library's managed state: the data folder, from which every user opens its
// own Library, and the library status text shared with the check thread. It holds no
// connection. Dropping it stops the check thread.
struct Documents {
    std::filesystem::path folder;
    std::shared_ptr<LibraryStatus> status = std::make_shared<LibraryStatus>();
    std::unique_ptr<LibraryCheckThread> check;
};

// The start-up step of the document library: records the built-in documents of the
// resource folder's "built-in-books/documents/books.json" in the data folder's library
// (closing its connection again), then makes the state and starts the check thread. A
// library that cannot be opened or a faulty list fails start-up.
Result<std::unique_ptr<Documents>> install_builtin_books(
    std::filesystem::path const& data_folder, std::filesystem::path const& resource_folder,
    LibraryCheckTiming timing = {});

}  // namespace tamsel
