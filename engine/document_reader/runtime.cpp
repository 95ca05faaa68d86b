/*
 * Finds the folder with the recognition data and probes which languages it holds, keeping nothing
 * between calls. The folder returned by the search is the one that list_recognition_languages
 * expects, as both add "tessdata" themselves.
 */
#include "engine/document_reader/runtime.h"

#include <algorithm>
#include <system_error>

#include "platform/folders.h"

namespace tamsel::document_reader {

namespace fs = std::filesystem;

Result<fs::path> find_reader_runtime_from(fs::path const& executable_folder) {
    if (executable_folder.empty())
        return failure("Missing executable folder");
    for (fs::path const& candidate : {executable_folder / "reader-runtime",
                                      executable_folder / "../lib/orvelle-tamsel/reader-runtime"}) {
        std::error_code error;
        // With an error code, a candidate that cannot be examined counts as absent and the search
        // moves on instead of throwing.
        if (fs::exists(candidate / "tessdata" / "eng.traineddata", error))
            return candidate;
    }
    return failure("Bundled document reader is missing; reinstall Orvelle Tamsel");
}

Result<fs::path> find_reader_runtime() {
    return find_reader_runtime_from(TRY(platform::program_folder()));
}

std::vector<std::string> list_recognition_languages(fs::path const& runtime_folder) {
    std::vector<std::string> found;
    for (auto const code : recognition_language_codes) {
        std::error_code error;
        auto const file = runtime_folder / "tessdata" / (std::string(code) + ".traineddata");
        // A slash in the code becomes a sub-folder of the path, and a directory of that name does
        // not count.
        if (fs::is_regular_file(fs::status(file, error)) && !error)
            found.emplace_back(code);
    }
    return found;
}

}  // namespace tamsel::document_reader
