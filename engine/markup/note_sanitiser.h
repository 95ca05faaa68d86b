#pragma once

#include <string>
#include <string_view>

namespace tamsel {

// Cleans the HTML of a personal note down to what a stored note may hold: formatting, lists,
// tables, pictures embedded as PNG, JPEG or WebP data, and links to web and mail addresses,
// passages ("tamsel:") and Strong's numbers ("strong:"). Scripts and styles go with their
// content, other unknown elements leave their content in place, and attributes, style
// properties and link schemes outside the allow-list are removed; every link gets
// rel="noopener noreferrer".
//
// The input is parsed as a browser parses the content of an element, so any text, HTML or
// not, gives a fragment of HTML text. Never fails.
std::string sanitize_note_html(std::string_view html);

}  // namespace tamsel
