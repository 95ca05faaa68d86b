#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::book_downloads {

// The state of the current or last book operation, as `book_download_progress` reports it.
struct DownloadProgress {
    bool busy = false;                   // a book operation is running
    std::uint64_t received = 0;          // bytes received so far by the running download
    std::optional<std::uint64_t> total;  // the length the running download declared
    std::string message;  // the stage while busy; the outcome of the last operation after
};

}  // namespace tamsel::book_downloads
