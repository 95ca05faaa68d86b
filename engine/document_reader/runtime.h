#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/document_reader/recognition_languages.h"

namespace tamsel::document_reader {

// The reader runtime folder: "reader-runtime" beside the executable, else
// "../lib/orvelle-tamsel/reader-runtime" beside it, whichever first holds
// "tessdata/eng.traineddata". Found anew on every call.
Result<std::filesystem::path> find_reader_runtime();
// The same search from a given executable folder.
Result<std::filesystem::path> find_reader_runtime_from(
    std::filesystem::path const& executable_folder);

// The codes whose data file exists (links followed), in probe order. Never fails: a probe
// that cannot be read counts as absent.
std::vector<std::string> list_recognition_languages(std::filesystem::path const& runtime_folder);

}  // namespace tamsel::document_reader
