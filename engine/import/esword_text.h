#pragma once

#include <string>
#include <string_view>

#include "engine/import/rich_source.h"

namespace tamsel::import {

// True when an e-Sword text is HTML rather than rich text: it holds a tag of the HTML form
// ("<heb>", "</D>", "<hr/>") and no rich-text control word (a backslash and a letter). The
// HD editions of the program store their texts so.
bool is_esword_html(std::string_view text);

// An e-Sword text as stored markup: HTML through the HTML conversion (unknown tags leave
// their text), rich text through the rich-text conversion with its notes.
RichSource esword_text_to_markup(std::string_view text);

// The markup followed by the markup of every note, for entries that hold no notes.
std::string esword_text_with_notes(std::string_view text);

}  // namespace tamsel::import
