/*
 * Walks a folder tree depth first into the caller's list; the first read error ends the whole
 * walk.
 */
#include "app/book_downloads/convert/list_files.h"

#include <system_error>

namespace tamsel::book_downloads {

namespace fs = std::filesystem;

Result<void> list_files_recursive(fs::path const& folder, std::vector<fs::path>& files) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        auto const& path = entries->path();
        std::error_code status_error;
        if (fs::is_directory(path, status_error))
            TRY(list_files_recursive(path, files));
        else
            files.push_back(path);
    }
    // A failed increment also makes the iterator equal to the end, so only this check tells an
    // error from a finished listing.
    if (error)
        return failure(os_error(error.value()));
    return {};
}

}  // namespace tamsel::book_downloads
