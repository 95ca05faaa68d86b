#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tamsel {

// The entry of orvelle-tamsel. The first argument alone chooses the mode, compared exactly:
// "--library-index" runs the headless library indexer, "--document-reader" the reader child,
// and anything else (or nothing) starts the desktop program; other arguments play no part
// in the choice. Returns the process's exit code: 0 when a tool mode succeeded, 1 when it
// failed (its error on standard error), 101 when the desktop program could not start. Once
// the desktop program runs, it ends the process itself with the code of its exit request
// (0 for the normal close).
int app_main(int argc, char** argv);

inline constexpr char const* library_index_usage_text =
    "Usage: --library-index <data-folder> <source-folder>";

// The tool modes. The headless indexer gets the whole argument list, program name included;
// the reader child, which lives in its own module (program_modules.h), reads only its
// standard input.
Result<void> library_index_main(std::vector<std::string> const& arguments);
Result<void> document_reader_main();

}  // namespace tamsel
