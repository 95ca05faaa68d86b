#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/library/chapter_verse.h"
#include "engine/library/module_metadata.h"
#include "engine/library/resource.h"
#include "engine/reference/verse_ref.h"

namespace tamsel {

// One article of a dictionary, lexicon, topics, book, devotional or map module.
struct ModuleEntry {
    std::string key;       // unique within the module
    std::string sort_key;  // the article list is ordered by it
    std::string strong;    // empty, or Strong's numbers separated by single spaces
    std::string markup;

    bool operator==(ModuleEntry const&) const = default;
};

// One commentary article and the passage it covers. The parts of start and end are not
// stored.
struct CommentaryEntry {
    VerseRef start;
    VerseRef end;
    std::string markup;

    bool operator==(CommentaryEntry const&) const = default;
};

// A module being written: built and owned by its producer, only read by `write_module`.
struct ModuleContent {
    ModuleMetadata metadata;
    std::vector<std::pair<std::string, std::string>> books;  // (code, name) in module order
    std::vector<ChapterVerse> verses;
    std::vector<ModuleEntry> entries;
    std::vector<CommentaryEntry> commentary;
    std::vector<std::string> warnings;
    std::vector<Resource> resources;

    // Appends the book unless its code is listed already (the first name stays).
    void add_book(std::string code, std::string name);
};

}  // namespace tamsel
