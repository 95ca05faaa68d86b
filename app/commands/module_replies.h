#pragma once

#include <string>
#include <vector>

#include "engine/library/chapter_verse.h"
#include "engine/library/module_catalog.h"
#include "engine/versification/passage_mapping.h"

// The replies of the module commands, written from the engine's typed values once the
// catalogue's lock is released. Each is compact JSON.
namespace tamsel::commands {

// read_chapter: the JSON array of the verses' record form, written straight into text (a
// whole chapter's tree of JSON values costs several times the read).
std::string chapter_reply(std::vector<ChapterVerse> const& verses);

// map_reference: {"references":[...],"message":...}, the message null when there is none.
std::string map_reference_reply(MappedPassage const& passage);

// module_catalog: {"built_in":[...],"modules":[...],"refused":[...]}.
std::string module_catalog_reply(ModuleCatalog const& catalog);

// strong_entry: the lexicon text as a JSON string.
std::string strong_entry_reply(std::string const& text);

}  // namespace tamsel::commands
