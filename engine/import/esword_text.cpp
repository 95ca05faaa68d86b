/*
 * Tells HTML from rich text by scanning for tags and control words, then sends the text to the
 * matching converter.
 */
#include "engine/import/esword_text.h"

#include "engine/markup/html_to_markup.h"

namespace tamsel::import {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool is_esword_html(std::string_view text) {
    bool tag = false;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        // A control word anywhere rules out HTML, so the scan continues after a tag is found:
        // "<b>x\par" is rich text.
        if (text[at] == '\\' && is_ascii_letter(text[at + 1]))
            return false;
        if (tag || text[at] != '<')
            continue;
        std::size_t name = at + 1;
        if (text[name] == '/')
            ++name;
        if (name >= text.size() || !is_ascii_letter(text[name]))
            continue;
        // Another "<" before the ">" spoils a tag: in "<a <b>" only "<b>" counts.
        auto const end = text.find_first_of("<>", name);
        tag = end != std::string_view::npos && text[end] == '>';
    }
    return tag;
}

RichSource esword_text_to_markup(std::string_view text) {
    if (is_esword_html(text))
        return {html_to_markup(text), {}};
    return rich_source_to_markup(text);
}

std::string esword_text_with_notes(std::string_view text) {
    return markup_with_notes(esword_text_to_markup(text));
}

}  // namespace tamsel::import
