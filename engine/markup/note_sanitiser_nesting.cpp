/*
 * Scans HTML once from left to right and rewrites only the start tags that would nest deeper than
 * a limit. The scan finds a "<", works out what kind of markup begins there and reports openings
 * and closings to NestingEstimate, whose depth decides whether a start tag stays a tag or becomes
 * text. Comments, quoted values and raw text are passed over, since a "<" in them opens nothing.
 * Unchanged stretches are copied in one piece when a rewrite or the end is reached.
 */
#include "engine/markup/note_sanitiser_nesting.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "base/text.h"

namespace tamsel {

namespace {

using Names = std::initializer_list<std::string_view>;

bool is_one_of(std::string_view name, Names names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_tag_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// These have no content and no end tag; counted as open, one would inflate the depth of what
// follows it.
Names const void_elements = {"area",   "base",     "br",      "col",   "embed",  "hr",    "img",
                             "input",  "link",     "meta",    "param", "source", "track", "wbr",
                             "keygen", "basefont", "bgsound", "frame", "image"};

// Elements whose content is not parsed as tags.
Names const raw_text_elements = {"script", "style",  "textarea", "title",
                                 "xmp",    "iframe", "noembed",  "noframes"};

// Elements at which the parser's search for an element to close stops.
Names const scope_boundaries = {"table",  "td",      "th",     "caption",  "button",
                                "object", "marquee", "applet", "template", "html"};

// Elements that an opening list item or definition passes over when it closes the previous one.
Names const list_item_transparent = {
    "address", "div",   "p",      "a",      "b",    "big", "code", "em",   "font", "i",    "nobr",
    "s",       "small", "strike", "strong", "tt",   "u",   "span", "abbr", "cite", "del",  "dfn",
    "ins",     "kbd",   "mark",   "q",      "samp", "sub", "sup",  "time", "var",  "label"};

// Start tags that close an open paragraph.
Names const closes_paragraph = {
    "address", "article", "aside",    "blockquote", "center", "details", "dialog",  "dir",
    "div",     "dl",      "fieldset", "figcaption", "figure", "footer",  "header",  "hgroup",
    "main",    "menu",    "nav",      "ol",         "p",      "section", "summary", "ul",
    "h1",      "h2",      "h3",       "h4",         "h5",     "h6",      "pre",     "listing",
    "form",    "table",   "li",       "dd",         "dt",     "hr",      "xmp",     "plaintext"};

// Holds the names of the elements thought to be open. For a start tag the order of calls is
// close_implied_by, depth, open. Names must already be in lower case, because they are compared
// byte by byte.
class NestingEstimate {
  public:
    std::size_t depth() const { return m_open.size(); }

    void open(std::string name) { m_open.push_back(std::move(name)); }

    // An ordinary end tag does not reach past a boundary: with b, table and td open, the end tag
    // of b closes nothing. The end tag of table is not held back, so it also takes the rows and
    // cells inside. Without a match nothing changes.
    void close(std::string_view name) {
        bool const name_is_boundary = is_one_of(name, scope_boundaries);
        close_matching({name}, name_is_boundary ? Names{} : scope_boundaries, {});
    }

    // Closes what the parser closes on its own before it opens `name`.
    void close_implied_by(std::string_view name) {
        // A boundary protects an outer paragraph: with p and then button open, a div leaves that p
        // open.
        if (is_one_of(name, closes_paragraph))
            close_matching({"p"}, scope_boundaries, {});
        if (name == "li") {
            // With ul, li and div open, a new li passes over div and pops both li and div, leaving
            // depth 1. With li and ul open, the search stops at ul, so the new li nests in the
            // inner list.
            close_matching({"li"}, {}, list_item_transparent);
        } else if (name == "dd" || name == "dt") {
            close_matching({"dd", "dt"}, {}, list_item_transparent);
        } else if (name == "td" || name == "th") {
            // Stopping at table keeps the cell around a nested table open while the inner cells
            // replace one another.
            close_matching({"td", "th"}, {"table"}, {});
        } else if (name == "tr") {
            close_matching({"tr"}, {"table"}, {});
        } else if (name == "tbody" || name == "thead" || name == "tfoot") {
            close_matching({"tbody", "thead", "tfoot"}, {"table"}, {});
        } else if (name == "option" || name == "optgroup") {
            close_matching({"option"}, {}, {});
        } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            close_matching({"h1", "h2", "h3", "h4", "h5", "h6"}, {}, {});
        }
    }

  private:
    // Pops up to and including the innermost element named in `targets`. The search stops at
    // an element of `boundaries`, or, when `transparent` is given, at the first element not
    // in it.
    void close_matching(Names targets, Names boundaries, Names transparent) {
        for (auto index = m_open.size(); index-- > 0;) {
            auto const& name = m_open[index];
            if (is_one_of(name, targets)) {
                // Cuts off the match together with everything opened inside it.
                m_open.resize(index);
                return;
            }
            if (is_one_of(name, boundaries))
                return;
            if (transparent.size() != 0 && !is_one_of(name, transparent))
                return;
        }
    }

    std::vector<std::string> m_open;
};

// Position after the ">" that ends the tag starting at `position`, skipping quoted values.
std::size_t end_of_tag(std::string_view html, std::size_t position) {
    char quote = 0;
    bool after_equals = false;
    for (; position < html.size(); ++position) {
        char const c = html[position];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '>')
            return position + 1;
        // A quote opens a value only after an equals sign, with white space allowed between. In
        // title="a>b" the first ">" is therefore skipped, while a stray quote elsewhere does not
        // hide the ">" that ends the tag.
        if (after_equals && (c == '"' || c == '\'')) {
            quote = c;
            after_equals = false;
        } else if (c == '=') {
            after_equals = true;
        } else if (!is_tag_space(c)) {
            after_equals = false;
        }
    }
    return html.size();
}

std::size_t end_of_name(std::string_view html, std::size_t position) {
    while (position < html.size() && !is_tag_space(html[position]) && html[position] != '/' &&
           html[position] != '>')
        ++position;
    return position;
}

// Position of the end tag of a raw-text element, or the end of the text.
std::size_t find_raw_text_end(std::string_view html, std::size_t position, std::string_view name) {
    while (true) {
        position = html.find("</", position);
        if (position == std::string_view::npos)
            return html.size();
        if (equals_ignoring_ascii_case(html.substr(position + 2, name.size()), name))
            return position;
        position += 2;
    }
}

}  // namespace

std::string limit_tag_nesting(std::string_view html, std::size_t limit) {
    std::string limited;
    std::size_t copied = 0;
    NestingEstimate nesting;
    std::size_t position = 0;
    while ((position = html.find('<', position)) != std::string_view::npos) {
        if (position + 1 >= html.size())
            break;
        char const next = html[position + 1];
        if (html.substr(position, 4) == "<!--") {
            auto const end = html.find("-->", position + 4);
            position = end == std::string_view::npos ? html.size() : end + 3;
        } else if (next == '!' || next == '?') {
            position = end_of_tag(html, position + 2);
        } else if (next == '/' && position + 2 < html.size() &&
                   is_ascii_letter(html[position + 2])) {
            auto const name_end = end_of_name(html, position + 2);
            nesting.close(ascii_lowercase(html.substr(position + 2, name_end - position - 2)));
            position = end_of_tag(html, name_end);
        } else if (is_ascii_letter(next)) {
            auto const name_end = end_of_name(html, position + 1);
            auto name = ascii_lowercase(html.substr(position + 1, name_end - position - 1));
            // Must come before the depth test: in a ul with a thousand unclosed li tags, each li
            // replaces the one before it at depth 1, where otherwise the later ones would become
            // text.
            nesting.close_implied_by(name);
            if (is_one_of(name, void_elements)) {
                position = end_of_tag(html, name_end);
                continue;
            }
            // With a limit of 2, b and i open at depths 0 and 1; a u inside them finds depth 2 and
            // becomes text.
            if (nesting.depth() >= limit) {
                // Written as text, the tag opens nothing; its name and attributes show as text.
                limited.append(html.substr(copied, position - copied));
                limited += "&lt;";
                copied = position + 1;
                // The scan goes on right after the name, not after the tag: the attributes are
                // text now, so a "<" inside a quoted value can start a real tag and must be
                // examined.
                position = name_end;
                continue;
            }
            position = end_of_tag(html, name_end);
            // After plaintext the parser takes everything to the end as text, so no later tag can
            // add depth.
            if (name == "plaintext")
                break;
            // Moves to the end tag itself, which the next turn reads as usual to close the element
            // opened below.
            if (is_one_of(name, raw_text_elements))
                position = find_raw_text_end(html, position, name);
            nesting.open(std::move(name));
        } else {
            ++position;
        }
    }
    // A rewrite sets copied to at least 1, so 0 means that nothing was changed.
    if (copied == 0)
        return std::string(html);
    limited.append(html.substr(copied));
    return limited;
}

}  // namespace tamsel
