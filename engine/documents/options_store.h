#pragma once

#include <filesystem>

#include "base/result.h"
#include "engine/document_reader/options.h"
#include "engine/documents/library_database.h"

namespace tamsel {

// The stored options, or the defaults when none were ever stored. A stored text that does not
// read as Options is the JSON reader's error; a database error is returned as it came.
Result<Options> load_library_options(Library& library);

// Checks the options against the data folder and rewrites their paths into stored form
// (canonical, folders and files sorted and without repeats). Returns the first failure.
Result<void> validate_options(Options& options, std::filesystem::path const& data_folder);

// Validates and stores new options in one transaction. The stamps of every document are
// cleared, so that the next pass reads everything again, when `rebuild` is set or when kinds,
// languages or recognition changed. Stored options that no longer read count as changed, so
// the library can always be repaired by storing new ones.
Result<void> configure_library(Library& library, Options options, bool rebuild);

}  // namespace tamsel
