#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// The one tokenizer of every full-text table of the program (module search indexes and the
// document library's page index) and of the queries against them, so that texts and queries
// are always cut alike. We fold and cut ourselves, because SQLite's own tokenizers fold only
// Latin letters, and store each token hex-encoded so that FTS5's default tokenizer sees one
// ASCII word per token.

// Full Unicode lower-casing, then canonical decomposition (NFD). The folded form
// (`exact` false) also drops every combining mark. Both forms turn the final sigma into a
// plain sigma. Invalid UTF-8 is replaced first.
std::string normalize_search_text(std::string_view text, bool exact);

// Alphabetic characters, numbers (general category N) and combining marks; everything
// else separates tokens.
bool is_search_token_char(char32_t code_point);

// The maximal runs of token characters of the normalised text, in order, repeats kept.
std::vector<std::string> search_tokens(std::string_view text, bool exact);

// "x" and two lower-case hexadecimal digits per UTF-8 byte: "abc" gives "x616263".
std::string hex_token(std::string_view token);
// The hex token appended to `out`, after a space unless `out` is empty.
void append_hex_token(std::string& out, std::string_view token);
// The hex token between double quotation marks, as an FTS5 string.
std::string quoted_hex_token(std::string_view token);

// "H" or "G" and digits, after full upper-casing, without leading zeros ("h0430" gives
// "H430", a letter followed only by zeros gives the letter alone); nothing for any other
// text.
std::optional<std::string> normalize_strong_number(std::string_view text);

}  // namespace tamsel
