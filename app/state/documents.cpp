/*
 * Builds the library state in two stages, first recording the built-in books over a short-lived
 * connection, then starting the check thread; a failure in the first returns before that thread
 * exists.
 */
#include "app/state/documents.h"

#include "engine/documents/builtin_documents.h"
#include "engine/documents/library_database.h"

namespace tamsel {

Result<std::unique_ptr<Documents>> install_builtin_books(
    std::filesystem::path const& data_folder, std::filesystem::path const& resource_folder,
    LibraryCheckTiming timing) {
    {
        auto library = TRY(open_library(data_folder));
        TRY(record_builtin_books(library, builtin_documents_folder(resource_folder)));
    }  // closed before the check thread opens its own
    auto documents = std::make_unique<Documents>();
    documents->folder = data_folder;
    // The thread is handed the status object `documents` already holds, so both share one.
    documents->check = LibraryCheckThread::start(data_folder, documents->status, timing);
    return documents;
}

}  // namespace tamsel
