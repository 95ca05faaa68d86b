#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace tamsel::document_reader {

// The recognition languages the reader may offer, in probe order. A code with a slash names a
// data file in a sub-folder of "tessdata": "script/Hebrew" is tessdata/script/Hebrew.traineddata.
// Header-only, so that what checks stored options needs none of the reader's libraries.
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

inline bool is_recognition_language(std::string_view code) {
    return std::find(recognition_language_codes.begin(), recognition_language_codes.end(), code) !=
           recognition_language_codes.end();
}

// Whether a "+"-joined language list is non-empty and every one of its codes is offered.
inline bool are_recognition_languages(std::string_view languages) {
    if (languages.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        auto const plus = languages.find('+', start);
        auto const piece =
            languages.substr(start, plus == std::string_view::npos ? plus : plus - start);
        if (!is_recognition_language(piece))
            return false;
        if (plus == std::string_view::npos)
            return true;
        start = plus + 1;
    }
}

}  // namespace tamsel::document_reader
