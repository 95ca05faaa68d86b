#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/notes/item.h"
#include "engine/notes/notes_store.h"
#include "engine/reference/verse_ref.h"

namespace tamsel::notes {

// One place of a note in the numbering of the Bible being read.
struct MappedNote {
    std::string id;
    std::string kind;
    std::string label;
    std::string color;
    VerseRef passage;
};

// Every note that is not deleted and has a passage, once for each verse its passage
// corresponds to in `scheme`, notes in id order and each note's verses in mapping order. A
// note written in `scheme` (the same text) keeps its passage as it is; a note whose scheme,
// or `scheme` itself, cannot be resolved has no place and is left out without an error.
Result<std::vector<MappedNote>> list_mapped_passages(NotesStore& store, std::string_view scheme);

// Of `summaries` (in id order), the notes of exactly `kind`, not deleted, whose passage
// corresponds in `scheme` to `passage` (book, chapter, verse and part all equal), each read
// again in full. A note that cannot be read fails the whole call.
Result<std::vector<Item>> retain_matching_notes(std::vector<Item> const& summaries,
                                                std::string_view kind, std::string_view scheme,
                                                VerseRef const& passage, NotesStore& store);

}  // namespace tamsel::notes
