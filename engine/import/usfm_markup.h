#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/library/chapter_verse.h"

namespace tamsel::import {

struct UsfmMarkup {
    std::string markup;
    std::vector<VerseNote> notes;  // in the order they occur
};

// Converts USFM verse or heading text with its inline markers into stored markup and the
// notes found in it. Character styles become elements, breaks become empty l and p
// elements, footnotes and cross references become note records with a note element at their
// place, marked words keep their Strong's numbers, lemmas and morphology, and figures keep
// only their caption; "~" becomes a no-break space. Unknown markers are dropped and their
// text kept. Fails with "Unclosed source marker", "Nested source notes are unsupported" or
// "Invalid Strong's number" (with the marked word as its cause).
Result<UsfmMarkup> usfm_inline_to_markup(std::string_view text);

// True when a footnote, cross reference, marked word or figure opened in `text` has no
// closing marker in it: the text then runs on past its line end.
bool leaves_marker_open(std::string_view text);

}  // namespace tamsel::import
