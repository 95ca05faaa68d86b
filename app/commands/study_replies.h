#pragma once

#include <string>
#include <vector>

#include "engine/library/module_content.h"
#include "engine/library/resource.h"
#include "engine/study/alignment.h"
#include "engine/study/strong_words.h"
#include "engine/study/study_actions.h"

// The replies of the study commands, written from the engine's typed values once the
// catalogue's lock is released or while a batch holds it. Each is compact JSON; a verse is
// written in its record form.
namespace tamsel::commands {

// "keys", "related-topics": a JSON array of texts.
std::string texts_reply(std::vector<std::string> const& texts);

// "entry": the markup as a JSON text.
std::string entry_reply(std::string const& markup);

// "resource": {"key","title","markup","picture","passages"}, the picture null when absent.
std::string resource_reply(Resource const& resource);

// "commentary": [{"start","end","markup"}...].
std::string commentary_reply(std::vector<CommentaryEntry> const& entries);

// "references": [{"reference","verses"}...].
std::string cross_references_reply(std::vector<CrossReference> const& references);

// "compare": [{"key","title","verses","message"}...].
std::string compare_reply(std::vector<BibleColumn> const& columns);

// "align": [{"reference","origin","columns":[{"key","title","verses","message"}...]}...].
std::string alignment_reply(std::vector<AlignedRow> const& rows);

// "words", "occurrences": {"entry", "bibles":[{"key","title","tagged","forms","lemmas",
// "references"}...]}.
std::string word_study_reply(WordStudy const& study);

}  // namespace tamsel::commands
