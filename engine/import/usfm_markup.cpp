#include "engine/import/usfm_markup.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.h"
#include "engine/import/pattern.h"
#include "engine/markup/markup_rules.h"
#include "engine/markup/stored_markup.h"

namespace tamsel::import {

namespace {

constexpr char const* unclosed_marker_text = "Unclosed source marker";
constexpr char const* nested_notes_text = "Nested source notes are unsupported";

// Source text copied into the markup: escaped, and with USFM's "~", the no-break space,
// written as the character it stands for.
std::string source_text(std::string_view text) {
    std::string escaped = escape_markup(text);
    std::string out;
    out.reserve(escaped.size());
    for (char c : escaped) {
        if (c == '~')
            out += "\u00A0";
        else
            out.push_back(c);
    }
    return out;
}

// One marker occurrence: a backslash, an optional plus (nested use, otherwise ignored), ASCII
// letters and digits, then an asterisk (a closing marker) or one optional space.
struct Marker {
    std::size_t begin;
    std::size_t end;
    std::string_view name;
    bool closing;
};

bool is_ascii_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::vector<Marker> find_markers(std::string_view text) {
    std::vector<Marker> markers;
    std::size_t at = text.find('\\');
    while (at != std::string_view::npos) {
        std::size_t name_begin = at + 1;
        if (name_begin < text.size() && text[name_begin] == '+')
            ++name_begin;
        std::size_t name_end = name_begin;
        while (name_end < text.size() && is_ascii_alphanumeric(text[name_end]))
            ++name_end;
        if (name_end == name_begin) {
            at = text.find('\\', at + 1);
            continue;
        }
        Marker marker{at, name_end, text.substr(name_begin, name_end - name_begin), false};
        if (name_end < text.size() && text[name_end] == '*') {
            marker.closing = true;
            marker.end = name_end + 1;
        } else if (name_end < text.size() && text[name_end] == ' ') {
            marker.end = name_end + 1;
        }
        markers.push_back(marker);
        at = text.find('\\', marker.end);
    }
    return markers;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

// The element a character-style marker opens or closes.
std::optional<std::string_view> style_element(std::string_view name) {
    if (is_one_of(name, {"add", "it", "qt"}))
        return "i";
    if (name == "bd")
        return "b";
    if (is_one_of(name, {"sc", "nd"}))
        return "sc";
    if (name == "wj")
        return "red";
    if (is_one_of(name, {"wh", "wg"}))
        return "foreign";
    return std::nullopt;
}

bool is_line_break(std::string_view name) {
    return is_one_of(name, {"q", "q1", "q2", "q3"});
}
bool is_paragraph_break(std::string_view name) {
    return is_one_of(name, {"b", "m", "p", "pi", "pi1", "pi2"});
}
bool is_paired(std::string_view name) {
    return is_one_of(name, {"f", "fe", "x", "w", "fig"});
}

Pattern const& word_attribute_pattern() {
    static Pattern const pattern(R"re((strong|lemma|morph)="([^"]*)")re");
    return pattern;
}

std::string strong_value(std::string_view value) {
    std::string joined;
    for (auto word : split_words(value)) {
        while (word.starts_with("strong:"))
            word.remove_prefix(7);
        if (!joined.empty())
            joined.push_back(' ');
        joined.append(word);
    }
    return joined;
}

// The note's caller and body: the first word of the content is the caller unless the
// content is a single word or empty, when the caller is "+" and the whole content the body.
std::pair<std::string, std::string_view> caller_and_body(std::string_view content) {
    std::string_view rest = content;
    while (!rest.empty()) {
        auto const character = decode_utf8(rest, 0);
        if (!character || !is_white_space(character->code_point))
            break;
        rest.remove_prefix(character->length);
    }
    std::size_t offset = 0;
    while (offset < rest.size()) {
        auto const character = decode_utf8(rest, offset);
        if (!character) {
            ++offset;
            continue;
        }
        if (is_white_space(character->code_point))
            return {std::string(rest.substr(0, offset)), rest.substr(offset + character->length)};
        offset += character->length;
    }
    return {"+", content};
}

Result<UsfmMarkup> convert(std::string_view text);

// The index of the closing marker of the paired marker at `index`, or the marker count when
// it has none.
std::size_t closer_of(std::vector<Marker> const& markers, std::size_t index) {
    auto const name = markers[index].name;
    std::size_t closer = index + 1;
    while (closer < markers.size() && !(markers[closer].closing && markers[closer].name == name))
        ++closer;
    return closer;
}

Result<void> append_note(UsfmMarkup& out, std::string_view name, std::string_view content) {
    auto [caller, body] = caller_and_body(content);
    auto converted = TRY(convert(body));
    if (!converted.notes.empty())
        return failure(nested_notes_text);
    std::string const kind = name == "x" ? "cross-reference" : "footnote";
    out.markup += "<note marker=\"" + escape_markup(caller) + "\" kind=\"" + kind + "\"/>";
    out.notes.push_back({std::move(caller), kind, std::move(converted.markup)});
    return {};
}

// The `<w>` attributes of a word's attribute text (after its "|"), each written once.
Result<std::string> word_attributes(std::string_view attribute_text, std::string_view content) {
    std::string attributes;
    // A name met again (x-morph after morph) keeps its first value: a repeated attribute
    // would make the verse unreadable XML, and the writer would refuse the whole module.
    std::vector<std::string_view> seen;
    for (auto const& match : word_attribute_pattern().find_all(attribute_text)) {
        auto const attribute = match.group(attribute_text, 1);
        auto const value = match.group(attribute_text, 2);
        if (std::ranges::find(seen, attribute) != seen.end())
            continue;
        seen.push_back(attribute);
        auto const stored = attribute == "strong" ? strong_value(value) : std::string(value);
        // Said here, with the word, rather than by the module writer, which knows only that
        // some verse of the book is wrong.
        if (attribute == "strong")
            if (auto fault = check_markup_value(ValueRule::Strong, stored))
                return std::unexpected(
                    Error(fault->message(), {"\\w " + std::string(content) + "\\w*"}));
        attributes += " " + std::string(attribute) + "=\"" + escape_markup(stored) + "\"";
    }
    return attributes;
}

Result<void> append_word(UsfmMarkup& out, std::string_view content) {
    auto const bar = content.find('|');
    std::string_view const word = content.substr(0, bar);
    std::string attributes;
    if (bar != std::string_view::npos)
        attributes = TRY(word_attributes(content.substr(bar + 1), content));
    auto converted = TRY(convert(word));
    out.markup += "<w" + attributes + ">" + converted.markup + "</w>";
    return {};
}

// A paired marker's content: a note, a word, or (a figure) its caption alone.
Result<void> append_paired(UsfmMarkup& out, std::string_view name, std::string_view content) {
    if (name == "f" || name == "fe" || name == "x")
        return append_note(out, name, content);
    if (name == "w")
        return append_word(out, content);
    out.markup += source_text(content.substr(0, content.find('|')));
    return {};
}

// Character styles open onto a stack; a closer ends its own style and every style opened
// inside it, and a closer with no open style is dropped.
void append_unpaired(std::string& markup, std::vector<std::string_view>& stack,
                     Marker const& marker) {
    auto const name = marker.name;
    if (is_line_break(name)) {
        markup += "<l/>";
    } else if (is_paragraph_break(name)) {
        markup += "<p/>";
    } else if (auto element = style_element(name)) {
        if (!marker.closing) {
            if (name == "wh")
                markup += "<foreign lang=\"he\" dir=\"rtl\">";
            else if (name == "wg")
                markup += "<foreign lang=\"el\" dir=\"ltr\">";
            else
                markup += "<" + std::string(*element) + ">";
            stack.push_back(*element);
        } else {
            std::size_t depth = stack.size();
            while (depth > 0 && stack[depth - 1] != *element)
                --depth;
            if (depth > 0) {
                while (stack.size() >= depth) {
                    markup += "</" + std::string(stack.back()) + ">";
                    stack.pop_back();
                }
            }
        }
    }
}

// Paired markers nest only under different names (a second opener of the same name finds
// no closer of its own), so the recursion through note bodies and words is at most a few
// levels deep whatever the input.
Result<UsfmMarkup> convert(std::string_view text) {
    UsfmMarkup out;
    auto const markers = find_markers(text);
    if (markers.empty()) {
        out.markup = source_text(text);
        return out;
    }
    std::vector<std::string_view> stack;
    std::size_t position = 0;
    for (std::size_t index = 0; index < markers.size(); ++index) {
        auto const& marker = markers[index];
        out.markup += source_text(text.substr(position, marker.begin - position));
        position = marker.end;
        if (marker.closing || !is_paired(marker.name)) {
            append_unpaired(out.markup, stack, marker);
            continue;
        }
        std::size_t const closer = closer_of(markers, index);
        if (closer == markers.size())
            return failure(unclosed_marker_text);
        TRY(append_paired(out, marker.name,
                          text.substr(marker.end, markers[closer].begin - marker.end)));
        position = markers[closer].end;
        index = closer;
    }
    out.markup += source_text(text.substr(position));
    while (!stack.empty()) {
        out.markup += "</" + std::string(stack.back()) + ">";
        stack.pop_back();
    }
    return out;
}

}  // namespace

Result<UsfmMarkup> usfm_inline_to_markup(std::string_view text) {
    return convert(text);
}

bool leaves_marker_open(std::string_view text) {
    auto const markers = find_markers(text);
    for (std::size_t index = 0; index < markers.size(); ++index) {
        if (markers[index].closing || !is_paired(markers[index].name))
            continue;
        std::size_t const closer = closer_of(markers, index);
        if (closer == markers.size())
            return true;
        index = closer;
    }
    return false;
}

}  // namespace tamsel::import
