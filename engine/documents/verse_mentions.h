#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reference/parsed_reference.h"

namespace tamsel {

// The Bible passages a page of text cites, in three written forms: "John 3:16" and
// "1 John 3:16–18", "Gen. iv. 3-5", and "Rom, 3-5" (chapter 3, verse 5). Book names are the
// reference parser's. The colon-form mentions come first, in text order and with repeats,
// then the Roman-chapter ones, then the comma ones, each of the last two only when an equal
// mention is not listed yet. Never fails.
std::vector<ParsedReference> find_verse_mentions(std::string_view text);

// "ii Kings" gives "2 Kings": a first word i, ii or iii (any case) of a two-word book text
// becomes its digit; any other text comes back unchanged.
std::string normalize_book_prefix(std::string_view book);

bool same_mention_listed(ParsedReference const& mention,
                         std::vector<ParsedReference> const& listed);

// The state of cutting a text into pieces of about `limit` bytes, never inside a token.
struct TextPieces {
    std::string_view remaining;  // borrowed from the caller's text
    std::size_t limit = 0;
};

// The next piece, or nothing once the text is used up. A piece ends in front of a separator
// (which begins the next piece) at or before the limit when there is one after the first
// character, else at the first separator past it, else at the end of the text.
std::optional<std::string_view> next_text_piece(TextPieces& pieces);

// Whether a piece may be cut in front of this character: the search tokenizer would take
// none of it into a token.
bool is_token_separator(char32_t character);

}  // namespace tamsel
