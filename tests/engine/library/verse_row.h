#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/library/chapter_verse.h"

namespace tamsel::testing {

// One verse row without notes or headings, as the tests of modules write them: the verse
// covers itself unless `end_verse` says where its range ends.
inline ChapterVerse verse(std::string book, std::uint32_t chapter, std::uint32_t number,
                          std::string markup, std::string part = "", std::uint32_t end_verse = 0) {
    ChapterVerse row;
    row.reference = VerseRef{std::move(book), chapter, number, std::move(part)};
    row.end_verse = end_verse ? end_verse : number;
    row.markup = std::move(markup);
    return row;
}

}  // namespace tamsel::testing
