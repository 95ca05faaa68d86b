#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/import/osis_tree.h"
#include "engine/library/module_content.h"

namespace tamsel::import {

// Reads a whole OSIS document: its numbering scheme, title, licence and language, then its
// verses (containers or milestones) with their headings, notes, red letters and marked
// words. Fails with the XML reader's message, "Source is not an Open Scripture Information
// Standard document", "Verse has no identity", "Cross-chapter joined source verse
// unsupported", a verse identity message or "No source verses"; the content must then be
// discarded.
Result<void> import_osis(std::string_view text, ModuleContent& content);

// Converts one node of a parsed document with everything below it into stored markup,
// appending the notes it meets to `notes` and the markup to `out`. Never fails.
void osis_inline_to_markup(OsisTree const& tree, std::uint32_t node, std::vector<VerseNote>& notes,
                           std::string& out);

// The Strong's numbers of a lemma attribute: its words that begin with "strong:", without
// that prefix.
std::vector<std::string_view> strong_numbers_from_lemma(std::string_view lemma);

}  // namespace tamsel::import
