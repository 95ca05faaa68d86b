#pragma once

#include <string_view>

#include "app/book_downloads/downloads.h"
#include "app/book_downloads/install_book.h"
#include "base/json.h"
#include "base/result.h"

namespace tamsel::book_downloads {

// One book operation, from the busy test to the outcome: fails at once with "Another book
// operation is still running" while one runs (changing nothing); otherwise marks the
// progress busy with "Contacting the source…", clears the cancel flag, runs the action and
// leaves the progress idle with "Finished" or the error text. Blocks the calling thread for
// the whole operation; call it on the blocking pool. The reply is the action's JSON value.
// `downloads_folder` is asked only by an install.
Result<json::Ordered> book_download_action(Downloads& downloads, std::string_view action,
                                           std::string_view id,
                                           DownloadsFolder const& downloads_folder);

// The action itself: "list" (a source key), "editions" and "details" (an entry id of this
// run's catalogue) and "install" (an entry id, into the folder `downloads_folder` names).
// Builds its own client; holds no lock while a request runs.
Result<json::Ordered> run_book_download_action(Downloads& downloads, std::string_view action,
                                               std::string_view id,
                                               DownloadsFolder const& downloads_folder);

// Asks the running operation to stop at its next check. Has no effect on the next operation,
// which clears the flag when it starts.
void cancel_book_download(Downloads& downloads);

// A copy of the progress record, or the poisoned-lock error when an operation failed while
// holding it.
Result<DownloadProgress> book_download_progress(Downloads& downloads);

json::Ordered progress_to_json(DownloadProgress const& progress);

}  // namespace tamsel::book_downloads
