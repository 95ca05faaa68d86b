#pragma once

#include <string>
#include <vector>

#include "engine/reference/verse_ref.h"

namespace tamsel::testing {

// "GEN 1:3a": the form the numbering texts use, so expectations read like the files.
inline std::string verse_text(VerseRef const& verse) {
    return verse.book + " " + std::to_string(verse.chapter) + ":" + std::to_string(verse.verse) +
           verse.part;
}

inline std::vector<std::string> verse_texts(std::vector<VerseRef> const& verses) {
    std::vector<std::string> texts;
    for (auto const& verse : verses)
        texts.push_back(verse_text(verse));
    return texts;
}

inline VerseRef verse(std::string book, std::uint32_t chapter, std::uint32_t number,
                      std::string part = {}) {
    return VerseRef{std::move(book), chapter, number, std::move(part)};
}

}  // namespace tamsel::testing
