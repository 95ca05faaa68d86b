#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/document_reader/options.h"
#include "engine/library/sqlite.h"

namespace tamsel {

// An open handle to a data folder's "library.sqlite": the folder it was opened for and one
// connection, used by one thread at a time. Every user opens its own; dropping it closes the
// connection.
struct Library {
    std::filesystem::path folder;
    sqlite::Database connection;
};

// Creates the data folder when missing, opens (or creates) its library.sqlite for reading and
// writing, and brings the schema up: WAL, synchronous FULL, the tables when missing. A file
// made earlier keeps its tables as they are; only the page counts that the list reads, with
// the triggers that keep them, are added to a file that lacks them, counted from its pages.
// Any failure is returned as it came, and no connection stays open.
Result<Library> open_library(std::filesystem::path const& data_folder);

// Deletes one document's rows from documents, pages, words and mentions, in that order,
// stopping at the first failure. Runs inside the caller's transaction; leaves builtins and
// vocabulary alone.
Result<void> delete_document_rows(sqlite::Database& connection, std::string_view path);

struct DocumentEntry {
    std::string path;
    std::string status;
    std::uint32_t pages = 0;
};

// Every document that is not a hidden built-in document, in byte order of its path, with the
// number of its rows in pages.
Result<std::vector<DocumentEntry>> list_documents(Library& library);

// Runs `change` between "BEGIN DEFERRED" and "COMMIT"; when a step fails, "ROLLBACK" runs and
// the step's error is returned.
Result<void> in_transaction(sqlite::Database& connection,
                            std::function<Result<void>()> const& change);

}  // namespace tamsel
