#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/book_downloads/book_client.h"
#include "app/book_downloads/book_sources.h"
#include "app/book_downloads/catalog/catalog_entry.h"
#include "app/book_downloads/download_progress.h"
#include "base/guarded.h"

namespace tamsel::book_downloads {

// The managed state of the book downloads: one instance, created by the setup step and
// never replaced. One book operation runs at a time; `progress` says which, `cancel` stops
// it, and `catalogue` remembers every entry a list, editions or details reply has carried
// in this run of the program. The progress and catalogue locks are never held together,
// and neither while a request is sent.
struct Downloads {
    Downloads(std::filesystem::path modules_folder, std::filesystem::path converter,
              BookSources sources, ClientTimeouts timeouts = {})
        : modules_folder(std::move(modules_folder)),
          converter(std::move(converter)),
          sources(std::move(sources)),
          timeouts(timeouts) {}

    // Constant after construction.
    std::filesystem::path const modules_folder;  // root of the kind folders books go into
    std::filesystem::path const converter;       // the SWORD converter program
    BookSources const sources;
    ClientTimeouts const timeouts;

    // Shared with the running operation and the progress and cancel commands.
    std::shared_ptr<Guarded<DownloadProgress>> const progress =
        std::make_shared<Guarded<DownloadProgress>>();
    std::shared_ptr<std::atomic<bool>> const cancel = std::make_shared<std::atomic<bool>>(false);

    // Entry id (byte order) to the entry as last replied.
    Guarded<std::map<std::string, CatalogEntry, std::less<>>> catalogue;
};

}  // namespace tamsel::book_downloads
