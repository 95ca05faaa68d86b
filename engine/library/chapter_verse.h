#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/reference/verse_ref.h"

namespace tamsel {

// One note of a verse row: the label shown at its place, its kind word and its markup.
struct VerseNote {
    std::string marker;
    std::string kind;
    std::string markup;

    bool operator==(VerseNote const&) const = default;
};

// One verse row of a module with its notes and headings, as written and as read back.
struct ChapterVerse {
    VerseRef reference;
    std::uint32_t end_verse = 0;  // equal to the verse unless the row covers a range
    std::string markup;
    bool paragraph = false;  // the verse begins a new paragraph
    std::vector<VerseNote> notes;
    std::vector<std::string> headings;  // markup, in order

    // {"reference":{...},"end_verse":N,"markup":"...","paragraph":b,"notes":[{"marker",
    // "kind","markup"}...],"headings":[...]}, keys in this order.
    json::Ordered to_json() const;

    bool operator==(ChapterVerse const&) const = default;
};

}  // namespace tamsel
