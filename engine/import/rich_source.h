#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/library/chapter_verse.h"

namespace tamsel::import {

struct RichSource {
    std::string markup;            // the running text, a note element at each marker
    std::vector<VerseNote> notes;  // the footnote bodies, kind "footnote"
};

// Converts rich text whose footnotes follow the running text after a "Footnote:" label,
// each body introduced by its superscript marker, into stored markup with notes. Without
// the label, superscripts lose their element and keep their text. Never fails.
RichSource rich_source_to_markup(std::string_view source);

// The running text followed by the markup of every note, for entries that hold no notes.
std::string rich_text_with_notes(std::string_view source);
std::string markup_with_notes(RichSource converted);

}  // namespace tamsel::import
