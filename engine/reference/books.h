#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tamsel {

// One entry of the book table: a three-character code (digits and upper-case letters) and
// the book's English name.
struct Book {
    std::string_view code;
    std::string_view name;
};

inline constexpr std::size_t book_count = 92;

// The 92 books in canonical order, "GEN" first and "JUB" last. The order of this table is
// the canonical book order of the whole program.
std::span<Book const, book_count> book_table();

// The position of a code in the book table, counted from 0; nothing when the text is not
// exactly one of the codes (case matters).
std::optional<std::size_t> book_position(std::string_view code);

// The English name of a book code, or the text itself when it is not exactly a code.
std::string book_name(std::string_view code);

// The code of a book name as people type it ("1 Sam.", "jn", "Song of Songs", "psa").
// Case, spaces, full stops and underscores do not matter; nothing is returned when no book
// has that name, abbreviation or code.
std::optional<std::string_view> resolve_book(std::string_view name);

}  // namespace tamsel
