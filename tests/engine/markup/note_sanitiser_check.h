/*
 * Parses HTML with Gumbo and walks the tree until it meets a node that the tables here do not
 * permit. check_note_html is the entry point: it takes element names to checked_elements,
 * attributes to checked_attribute, and link, picture, cite, rel and style values to rules of their
 * own. The result is an empty string or a short description of the problem, which makes a failed
 * test readable. Style values are split by the sanitiser's own parse_style_declarations, so for
 * them only the list of properties is held separately.
 */
#pragma once

// An independent check of sanitised note HTML: the text is parsed again, as a browser would
// parse it, and every node is held against the notes allow-list, written out here a second
// time so that a slip in the sanitiser's own tables shows up.

#include <gumbo.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/markup/note_sanitiser_style.h"

namespace tamsel::testing {

// The set is built on the first call and shared afterwards. Its views point at string literals,
// which live as long as the program. Names are in lower case to match the normalised names Gumbo
// gives.
inline std::set<std::string_view> const& checked_elements() {
    static std::set<std::string_view> const elements = {
        "a",        "abbr",       "acronym",    "area",    "article", "aside",   "b",    "bdi",
        "bdo",      "blockquote", "br",         "caption", "center",  "cite",    "code", "col",
        "colgroup", "data",       "dd",         "del",     "details", "dfn",     "div",  "dl",
        "dt",       "em",         "figcaption", "figure",  "footer",  "h1",      "h2",   "h3",
        "h4",       "h5",         "h6",         "header",  "hgroup",  "hr",      "i",    "img",
        "ins",      "kbd",        "li",         "map",     "mark",    "nav",     "ol",   "p",
        "pre",      "q",          "rp",         "rt",      "rtc",     "ruby",    "s",    "samp",
        "small",    "span",       "strike",     "strong",  "sub",     "summary", "sup",  "table",
        "tbody",    "td",         "th",         "thead",   "time",    "tr",      "tt",   "u",
        "ul",       "var",        "wbr"};
    return elements;
}

// Attributes tied to one element are looked up under the element name, one space and the attribute
// name. `colwidth` on `td` gives `td colwidth`, which is listed, while on `li` it gives `li
// colwidth`, which is not.
inline bool checked_attribute(std::string_view element, std::string_view attribute) {
    static std::set<std::string_view> const everywhere = {"lang",  "title",     "dir",
                                                          "style", "data-type", "data-checked"};
    static std::set<std::string> const specific = {
        "a href",        "a hreflang",       "a rel",         "bdo dir",       "blockquote cite",
        "col align",     "col char",         "col charoff",   "col span",      "colgroup align",
        "colgroup char", "colgroup charoff", "colgroup span", "del cite",      "del datetime",
        "hr align",      "hr size",          "hr width",      "img align",     "img alt",
        "img height",    "img src",          "img width",     "ins cite",      "ins datetime",
        "ol start",      "q cite",           "table align",   "table char",    "table charoff",
        "table summary", "tbody align",      "tbody char",    "tbody charoff", "td align",
        "td char",       "td charoff",       "td colspan",    "td headers",    "td rowspan",
        "td colwidth",   "th align",         "th char",       "th charoff",    "th colspan",
        "th headers",    "th rowspan",       "th scope",      "th colwidth",   "thead align",
        "thead char",    "thead charoff",    "tr align",      "tr char",       "tr charoff"};
    return everywhere.contains(attribute) ||
           specific.contains(std::string(element) + " " + std::string(attribute));
}

inline bool starts_with_any(std::string_view value, std::vector<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return value.starts_with(p); });
}

// A cite value is acceptable when it is relative or uses one of the allowed schemes.
inline bool checked_cite(std::string_view value) {
    // Browsers drop tabs and line ends anywhere in a URL, so they go before the scheme is read.
    // Otherwise `java`, a tab and `script:x` would look like a relative reference instead of
    // `javascript:x`.
    std::string compact;
    for (char c : value) {
        if (c != '\t' && c != '\n' && c != '\r')
            compact += c;
    }
    std::string_view rest = compact;
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
    // be stripped as if they were control characters.
    while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= 0x20)
        rest.remove_prefix(1);
    auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return true;  // no scheme: a relative reference
    std::string scheme;
    for (char c : rest.substr(0, colon)) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // A scheme has to begin with a letter; digits, `+`, `-` and `.` count only after one. So
        // `1http:z` stops at its first character and is taken as relative, as is `a/b:c` at the
        // slash.
        if (!letter && !(other && !scheme.empty()))
            return true;  // not a scheme, so a relative reference
        // Setting this bit lowers the letters and leaves the digits and the three signs as they
        // are, since they already have it set.
        scheme += static_cast<char>(c | 0x20);
    }
    // The whole scheme must match. By now it is in lower case, so `HTTPS:` is accepted here
    // although the href rule refuses it.
    for (std::string_view allowed : {"http", "https", "mailto", "data", "tamsel", "strong"}) {
        if (scheme == allowed)
            return true;
    }
    return false;
}

// Returns an empty text when `html` holds only what the allow-list permits, else a description
// of the first thing found that it does not.
inline std::string check_note_html(std::string const& html) {
    GumboOptions options = kGumboDefaultOptions;
    // Reads the text as the content of a `div`, so it is not treated as a full document with a
    // head and body of its own.
    options.fragment_context = GUMBO_TAG_DIV;
    // Parse errors are not recorded, because only the resulting tree is judged.
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::string problem;
    // An explicit stack replaces recursion, so a very deep tree cannot exhaust the call stack.
    std::vector<GumboNode const*> pending{output->root};
    // The root is an `html` element that Gumbo makes itself and not one from the text, so it is
    // passed over and only its descendants are judged.
    bool at_root = true;
    while (!pending.empty() && problem.empty()) {
        GumboNode const* node = pending.back();
        pending.pop_back();
        if (node->type == GUMBO_NODE_COMMENT) {
            problem = "comment";
            break;
        }
        // Text nodes have nothing to check. Templates carry the same element data as ordinary
        // elements, so they go through the same checks below.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        GumboElement const& element = node->v.element;
        std::string_view name = gumbo_normalized_tagname(element.tag);
        if (!at_root) {
            // The namespace is tested as well as the name because an `a` inside `svg` has a
            // permitted name but is a different element.
            if (element.tag_namespace != GUMBO_NAMESPACE_HTML || element.tag == GUMBO_TAG_UNKNOWN ||
                !checked_elements().contains(name)) {
                problem =
                    "element " + std::string(element.tag == GUMBO_TAG_UNKNOWN ? "unknown" : name);
                break;
            }
            bool has_rel = false;
            for (unsigned i = 0; i < element.attributes.length && problem.empty(); ++i) {
                auto const* attribute =
                    static_cast<GumboAttribute const*>(element.attributes.data[i]);
                std::string_view attribute_name = attribute->name;
                // Gumbo has already resolved character references, so `&#106;avascript:` arrives
                // here as `javascript:`.
                std::string_view value = attribute->value;
                if (attribute->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE ||
                    !checked_attribute(name, attribute_name))
                    problem =
                        "attribute " + std::string(attribute_name) + " on " + std::string(name);
                else if (attribute_name == "href" &&
                         !starts_with_any(value,
                                          {"http://", "https://", "mailto:", "tamsel:", "strong:"}))
                    problem = "href " + std::string(value);
                else if (attribute_name == "src" &&
                         !starts_with_any(value,
                                          {"data:image/png;base64,", "data:image/jpeg;base64,",
                                           "data:image/webp;base64,"}))
                    problem = "src " + std::string(value);
                else if (attribute_name == "cite" && !checked_cite(value))
                    problem = "cite " + std::string(value);
                else if (attribute_name == "rel" && value != "noopener noreferrer")
                    problem = "rel " + std::string(value);
                else if (attribute_name == "style") {
                    // Only the property names are checked, not their values. The loop has no early
                    // exit, so with several bad declarations the last one is reported.
                    for (auto const& declaration : parse_style_declarations(value)) {
                        static std::set<std::string> const properties = {
                            "color",      "background-color", "font-family", "font-size",
                            "text-align", "line-height",      "margin-left"};
                        std::string lower;
                        for (char c : declaration.property)
                            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
                        if (!properties.contains(lower))
                            problem = "style property " + declaration.property;
                    }
                }
                has_rel = has_rel || attribute_name == "rel";
            }
            // A `rel` with a wrong value has already set a problem, so this catches only links
            // that have none at all.
            if (problem.empty() && name == "a" && !has_rel)
                problem = "link without rel";
        }
        at_root = false;
        // Children are pushed last to first so that the first is popped next. The walk then
        // follows document order, which makes the reported problem the first one in the text.
        // Testing before decrementing also handles an element without children, where the unsigned
        // index starts at 0.
        for (unsigned i = element.children.length; i-- > 0;)
            pending.push_back(static_cast<GumboNode const*>(element.children.data[i]));
    }
    // The parse tree owns the memory that the names and values point into. The loop is therefore
    // left with `break` and not `return`, and each problem is copied into its own string before
    // this call.
    gumbo_destroy_output(&options, output);
    return problem;
}

}  // namespace tamsel::testing
