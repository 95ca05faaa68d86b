#pragma once

// Commentaries and Bibles in ThML often write cross-references as a bare list inside one
// element without attributes, leaving the reader to know the current book and chapter:
// «<scripRef>Gen 1:1; 3:5, 7</scripRef>». Such an element names no passage, so before a
// verse record is rendered each list is rewritten into one element per reference, with the
// partial references resolved against the verse and the references before them.

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel::sword {

// Where a record lies: the book code and chapter of its verse key.
struct ReferenceContext {
    std::string book;
    std::uint32_t chapter = 0;
};

// The record text with every bare «<scripRef>…</scripRef>» (no attributes, any ASCII case)
// replaced by one «<scripRef passage="…">» element per listed reference that parses; pieces
// that do not parse stay as plain text. Text without bare elements comes back unchanged, and
// an element without its end tag is left as it is. Never fails.
std::string expand_bare_scriprefs(std::string_view text, ReferenceContext const& context);

}  // namespace tamsel::sword
