#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/library/chapter_verse.h"
#include "engine/library/module_content.h"
#include "engine/library/modules.h"
#include "engine/library/resource.h"
#include "engine/reference/parsed_reference.h"
#include "engine/reference/verse_ref.h"

// The reads of the study panes over the catalogue, whose lock the caller holds for the whole
// call. Each answers whole or fails whole; a module key that is not listed fails with "This
// module is no longer installed". None of them writes.
namespace tamsel {

// A verse of the study pane: `reference` counted in the numbering of the listed module
// `numbered_in`, or in the studied module's own numbering when `numbered_in` is empty.
struct StudyPlace {
    VerseRef reference;
    std::string_view numbered_in;
};

// The column of one Bible in a comparison or an alignment row: its verses, and a sentence
// for the reader when they need one.
struct BibleColumn {
    std::string key;
    std::string title;
    std::vector<ChapterVerse> verses;
    std::optional<std::string> message;

    bool operator==(BibleColumn const&) const = default;
};

// A verse a cross reference points at, with the verses of the Bible being read that hold it.
struct CrossReference {
    VerseRef reference;
    std::vector<ChapterVerse> verses;
};

// The entry names of a dictionary-like module containing `filter` (compared in lower case;
// empty lists all), in the module's sort order.
Result<std::vector<std::string>> list_entry_keys(Modules& modules, std::string_view key,
                                                 std::string_view filter);

// The stored markup of one entry, checked; "Query returned no rows" for an unknown name.
Result<std::string> read_entry_markup(Modules& modules, std::string_view key,
                                      std::string_view name);

// One stored resource (harmony section or map), read by its stored form and validated.
Result<Resource> read_study_resource(Modules& modules, std::string_view key, std::string_view name);

// The verses of a Bible that overlap a parsed passage: its verse range, or its whole chapter.
Result<std::vector<ChapterVerse>> read_harmony_passage(Modules& modules, std::string_view key,
                                                       ParsedReference const& passage);

// The entries of a commentary that cover the place, once each in the order found.
Result<std::vector<CommentaryEntry>> list_commentary(Modules& modules, std::string_view key,
                                                     StudyPlace const& place);

// The verses every treasury of cross references points at from `reference` of the Bible
// `key`, in that Bible's numbering, each once at its first place.
Result<std::vector<CrossReference>> list_cross_references(Modules& modules, std::string_view key,
                                                          VerseRef const& reference);

// The topic names of a topic dictionary that list the place, in byte order without repeats.
Result<std::vector<std::string>> list_related_topics(Modules& modules, std::string_view key,
                                                     StudyPlace const& place);

// Every listed Bible's verses for `reference` of the Bible `key`, in catalogue order, each
// column with its mapping notice.
Result<std::vector<BibleColumn>> compare_bibles(Modules& modules, std::string_view key,
                                                VerseRef const& reference);

// `reference`, counted in the numbering of the listed module `from`, in the numbering of the
// listed module `to`: itself when both name the same versification text or either scheme is
// unknown, else the verses the schemes map it to (possibly none). Fails with "This module is
// no longer installed" when either key is not listed.
Result<std::vector<VerseRef>> map_between(Modules& modules, std::string_view from,
                                          std::string_view to, VerseRef const& reference);

// The verses that overlap the range from `verse` to `end_verse` (or to `verse` alone); with
// neither, all of them, in their order.
std::vector<ChapterVerse> keep_overlapping_verses(std::vector<ChapterVerse> verses,
                                                  std::optional<std::uint32_t> verse,
                                                  std::optional<std::uint32_t> end_verse);

// Adds to `taken` the verses of `read` that cover `passage` (its part too, when it has one),
// skipping verses already taken.
void take_covering(std::vector<ChapterVerse> const& read, VerseRef const& passage,
                   std::vector<ChapterVerse>& taken);

}  // namespace tamsel
