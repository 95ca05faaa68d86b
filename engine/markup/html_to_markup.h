#pragma once

#include <string>
#include <string_view>

namespace tamsel {

// Turns HTML-like source text (verse text with a few formatting tags, entity references and
// stray tags of every kind, as other Bible programs and online sources deliver it) into
// stored markup. Only bold, italic, paragraphs, line breaks, headings and small capitals
// are kept (b/strong, i/em, p, br, h1-h3, small); every other tag is dropped and the text
// around and inside it flows on, except that a dropped block (hr, div, li, a table cell, ...)
// between two texts leaves a line break. Misnested tags are closed in order and elements left open
// are closed at the end; tags that would nest deeper than stored markup may are dropped.
// Never fails, and the result always passes validate_markup.
std::string html_to_markup(std::string_view source);

// Decodes the references of one run of source text between tags: "&nbsp;" becomes a plain
// space, then the run is read as XML text, decoding the five predefined references and
// character references. A run with any other reference, a bare "&" or a character XML does
// not allow keeps all its references as they are. Never fails.
std::string decode_text_run(std::string_view run);

}  // namespace tamsel
