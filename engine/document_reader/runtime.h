#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::document_reader {

// The recognition languages the reader may offer, in probe order. A code with a slash names a
// data file in a sub-folder of "tessdata": "script/Hebrew" is tessdata/script/Hebrew.traineddata.
inline constexpr std::array<std::string_view, 11> recognition_language_codes = {"eng",
                                                                                "grc",
                                                                                "heb",
                                                                                "syr",
                                                                                "deu",
                                                                                "fra",
                                                                                "ara",
                                                                                "lat",
                                                                                "script/Hebrew",
                                                                                "script/Syriac",
                                                                                "script/Ethiopic"};

bool is_recognition_language(std::string_view code);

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
