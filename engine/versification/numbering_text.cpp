/*
 * Reads a verse numbering text line by line into a `Versification`. Each line is cleaned, then
 * `read_line` sends it on as a mapping, an exclusion or a book's chapter limits, and the result is
 * added to one `Gathered`. Both sides of a mapping and the exclusions share `parse_mapping_side`.
 * The first bad line or exceeded limit fails the whole text, so no half-read scheme gets out.
 */
#include "engine/versification/numbering_text.h"

#include <algorithm>
#include <cstdint>

#include "base/integer.h"
#include "base/text.h"

namespace tamsel {

namespace {

constexpr char const* invalid_book_code_text = "Invalid book code in verse numbering";
constexpr char32_t byte_order_mark = 0xFEFF;

bool is_ascii_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_numbering_book_code(std::string_view code) {
    return !code.empty() && code.size() <= max_numbering_book_code_bytes &&
           std::all_of(code.begin(), code.end(), is_ascii_alphanumeric);
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// A verse token: leading digits, then everything after them as the part, unchanged.
struct VerseToken {
    std::uint32_t number;
    std::string_view part;
};

// "12a" gives number 12 and part "a". The part is a view into the token, so it must be copied to
// outlive the text.
Result<VerseToken> parse_verse_token(std::string_view token) {
    auto digits = std::find_if_not(token.begin(), token.end(), is_ascii_digit) - token.begin();
    auto number = TRY(parse_u32(token.substr(0, digits)));
    return VerseToken{number, token.substr(digits)};
}

// The line as the reader sees it: without leading byte-order marks, without everything
// from the first "#", trimmed.
std::string_view clean_line(std::string_view line) {
    // Marks are removed in a loop because several may stand in a row, and before the trim, as a
    // mark left in front would become part of the book code.
    while (true) {
        auto decoded = decode_utf8(line, 0);
        if (!decoded || decoded->code_point != byte_order_mark)
            break;
        line.remove_prefix(decoded->length);
    }
    if (auto comment = line.find('#'); comment != std::string_view::npos)
        line = line.substr(0, comment);
    return trim(line);
}

// Everything the reader has gathered so far; a scheme only once every line has passed.
struct Gathered {
    Versification::LastVerses last_verses;
    Versification::Mappings mappings;
    Versification::Excluded excluded;
    // Counts the pairs each line asks for, including those already stored, so repeated lines also
    // use up the limit.
    std::uint64_t correspondences = 0;
};

Result<void> read_mapping_line(std::string_view line, Gathered& gathered) {
    auto equals = line.find('=');
    auto left = with_context(parse_mapping_side(line.substr(0, equals)), std::string(line));
    if (!left)
        return failure(std::move(left).error());
    auto right = with_context(parse_mapping_side(line.substr(equals + 1)), std::string(line));
    if (!right)
        return failure(std::move(right).error());

    auto const left_count = left->size();
    auto const right_count = right->size();
    // Equal counts pair verse by verse: "DAG 3:52-53 = S3Y 1:30-31" maps 52 to 30 and 53 to 31.
    // Otherwise each left verse gets all right verses, so 2 against 3 counts as 6.
    bool const paired = left_count == right_count;
    // A left verse whose right side is empty is still stored, so it counts as one.
    std::uint64_t const count =
        paired ? left_count : left_count * std::max<std::uint64_t>(right_count, 1);
    // The limit is tested before the table is touched, so an oversized line fails without growing
    // it.
    gathered.correspondences += count;
    if (gathered.correspondences > max_correspondences)
        return failure("Verse numbering has too many correspondences");

    // The verses of a side ascend, so each key belongs just after the one before it: the
    // hint saves a search of the whole table for every verse.
    auto hint = gathered.mappings.end();
    for (std::size_t index = 0; index < left_count; ++index) {
        if (hint != gathered.mappings.end())
            ++hint;
        // A verse that is already a key keeps its list, and `add` extends it, so several lines can
        // map the same verse. A wrong hint costs time but does not change the result.
        hint = gathered.mappings.try_emplace(hint, (*left)[index]);
        auto& standards = hint->second;
        auto add = [&standards](VerseRef const& standard) {
            if (std::find(standards.begin(), standards.end(), standard) == standards.end())
                standards.push_back(standard);
        };
        if (paired) {
            add((*right)[index]);
        } else {
            for (auto const& standard : *right)
                add(standard);
        }
    }
    return {};
}

// "GEN 1:31 2:25" sets the last verse of chapter 1 to 31 and of chapter 2 to 25. A chapter given
// again takes the later value. The line must not be empty, as its first word is read unchecked.
Result<void> read_book_line(std::string_view line, Gathered& gathered) {
    auto tokens = split_words(line);
    auto book = tokens.front();
    if (!is_numbering_book_code(book))
        return failure(invalid_book_code_text);
    // Chapters usually come in order, so each one belongs just after the one before.
    auto hint = gathered.last_verses.end();
    for (std::size_t index = 1; index < tokens.size(); ++index) {
        auto limit = tokens[index];
        auto colon = limit.find(':');
        if (colon == std::string_view::npos)
            return failure("Invalid chapter limit");
        auto chapter = TRY(parse_u32(limit.substr(0, colon)));
        auto last_verse = TRY(parse_u32(limit.substr(colon + 1)));
        if (hint != gathered.last_verses.end())
            ++hint;
        hint =
            gathered.last_verses.insert_or_assign(hint, {std::string(book), chapter}, last_verse);
    }
    return {};
}

// The test for "=" comes first, so a line starting with "&" is passed over only when it has no
// "=". Empty lines must be dropped beforehand, because `front` needs a character.
Result<void> read_line(std::string_view line, Gathered& gathered) {
    if (line.find('=') != std::string_view::npos)
        return read_mapping_line(line, gathered);
    if (line.front() == '&')
        return {};
    if (line.front() == '-') {
        auto verses = TRY(parse_mapping_side(line.substr(1)));
        gathered.excluded.insert(verses.begin(), verses.end());
        return {};
    }
    return read_book_line(line, gathered);
}

}  // namespace

Result<std::vector<VerseRef>> parse_mapping_side(std::string_view side) {
    side = trim(side);
    auto space = side.find(' ');
    if (space == std::string_view::npos)
        return failure("Missing book in mapping");
    auto book = side.substr(0, space);
    if (!is_numbering_book_code(book))
        return failure(invalid_book_code_text);

    auto rest = trim(side.substr(space + 1));
    auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return failure("Missing chapter in mapping");
    auto chapter = TRY(parse_u32(rest.substr(0, colon)));

    auto verses = rest.substr(colon + 1);
    auto hyphen = verses.find('-');
    auto start = TRY(parse_verse_token(verses.substr(0, hyphen)));
    auto end = hyphen == std::string_view::npos ? start
                                                : TRY(parse_verse_token(verses.substr(hyphen + 1)));
    // Adding in 64 bits keeps a start near the 32-bit maximum from wrapping round. The test also
    // comes before any verse is made, which bounds the memory a range can take.
    if (std::uint64_t(end.number) > std::uint64_t(start.number) + max_range_span)
        return failure("Verse numbering range is too large");
    if (end.number < start.number)
        return failure("Reversed mapping");

    std::vector<VerseRef> named;
    auto verse_of = [&](std::uint32_t number, std::string part) {
        return VerseRef{std::string(book), chapter, number, std::move(part)};
    };
    if (start.number == end.number && !start.part.empty() && !end.part.empty() &&
        start.part != end.part) {
        // A range of lettered parts of one verse: "3a-3c" is 3a, 3b and 3c. Each part is the
        // character of that code, so a part beyond ASCII stays valid text.
        unsigned const first = static_cast<unsigned char>(start.part.front());
        unsigned const last = static_cast<unsigned char>(end.part.front());
        // Only the first byte of each part counts. If the first letter comes after the last, as in
        // "3c-3a", the loop does not run and the list is empty.
        for (unsigned code = first; code <= last; ++code) {
            std::string part;
            append_utf8(part, code);
            named.push_back(verse_of(start.number, std::move(part)));
        }
        return named;
    }
    named.reserve(end.number - start.number + 1);
    // Parts belong to the ends alone: "3b-5a" gives 3b, 4 and 5a. The 64-bit counter lets the loop
    // end even when the last verse is the 32-bit maximum.
    for (std::uint64_t number = start.number; number <= end.number; ++number) {
        std::string_view part;
        if (number == start.number)
            part = start.part;
        else if (number == end.number)
            part = end.part;
        named.push_back(verse_of(std::uint32_t(number), std::string(part)));
    }
    return named;
}

Result<Versification> parse_numbering_file(std::string name, std::string_view text) {
    if (text.size() > max_numbering_text_bytes)
        return failure("Verse numbering file is too large");

    Gathered gathered;
    std::size_t line_start = 0;
    // A last line without a newline is still read, since its end becomes the text size and the
    // next start lies beyond it. A final newline only adds an empty line, which is skipped.
    while (line_start <= text.size()) {
        auto line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos)
            line_end = text.size();
        auto raw = text.substr(line_start, line_end - line_start);
        if (line_end < text.size() && raw.ends_with('\r'))
            raw.remove_suffix(1);
        auto line = clean_line(raw);
        line_start = line_end + 1;
        if (line.empty())
            continue;
        TRY(read_line(line, gathered));
        // Sizes are tested after each line, so reading stops at the line that passes a limit.
        if (gathered.last_verses.size() > max_chapters_or_exclusions ||
            gathered.excluded.size() > max_chapters_or_exclusions)
            return failure("Verse numbering has too many exclusions or chapters");
    }
    // Exclusions alone are not enough: a text needs at least one chapter limit or mapping.
    if (gathered.last_verses.empty() && gathered.mappings.empty())
        return failure("Verse numbering file contains no numbering information");
    return Versification(std::move(name), std::move(gathered.last_verses),
                         std::move(gathered.mappings), std::move(gathered.excluded));
}

}  // namespace tamsel
