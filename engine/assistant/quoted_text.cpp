/*
 * Turns HTML into escaped plain text and lower-cases text for matching. strip_tags has Gumbo build
 * a tree, lets append_text collect the text nodes in document order, and frees the tree last,
 * because the nodes' text belongs to it. lower_case is separate from that path and picks a byte
 * loop or ICU by whether any byte has its high bit set.
 */
#include "engine/assistant/quoted_text.h"

#include <algorithm>
#include <vector>

#include <gumbo.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"

namespace tamsel::assistant {
namespace {

// Walks the tree without recursion: a hostile fragment may nest elements thousands deep.
void append_text(GumboNode const* root, std::string& out) {
    std::vector<GumboNode const*> pending = {root};
    while (!pending.empty()) {
        GumboNode const* node = pending.back();
        pending.pop_back();
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                append_html_escaped(out, node->v.text.text);
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
            case GUMBO_NODE_DOCUMENT: {
                // The type is tested before the tag because v is a union: a document node holds no
                // element to read a tag from.
                if (node->type != GUMBO_NODE_DOCUMENT && (node->v.element.tag == GUMBO_TAG_SCRIPT ||
                                                          node->v.element.tag == GUMBO_TAG_STYLE))
                    break;
                GumboVector const& children = node->type == GUMBO_NODE_DOCUMENT
                                                  ? node->v.document.children
                                                  : node->v.element.children;
                // Children are pushed last to first so that the first is popped next: for a, b, c
                // the pushes are c, b, a. The index runs from length down to 1, as an unsigned
                // counter cannot drop below zero to end the loop.
                for (unsigned index = children.length; index > 0; --index)
                    pending.push_back(static_cast<GumboNode const*>(children.data[index - 1]));
                break;
            }
            case GUMBO_NODE_COMMENT:
                break;
        }
    }
}

}  // namespace

std::string strip_tags(std::string_view html) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the errors are not wanted, only the tree
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::string text;
    append_text(output->document, text);
    gumbo_destroy_output(&options, output);
    return text;
}

std::string lower_case(std::string_view text) {
    // Most notes are ASCII; they need no trip through UTF-16.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result the same whatever the system language; Turkish rules, for
    // instance, would turn "I" into a dotless i.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace tamsel::assistant
