/*
 * Turns a typed reference into a book code and numbers. The pattern first splits the text into
 * pieces, the book table then resolves the book piece, and the number pieces are read last; the
 * first step that fails decides the error. The command entry point runs the same parser but swaps
 * its detailed errors for one hint.
 */
#include "engine/reference/parsed_reference.h"

#include "base/integer.h"
#include "engine/reference/books.h"
#include "engine/reference/reference_pattern.h"

namespace tamsel {
namespace {

constexpr char const* invalid_range_text = "Invalid reference range";

json::Ordered optional_number(std::optional<std::uint32_t> number) {
    return number ? json::Ordered(*number) : json::Ordered(nullptr);
}

}  // namespace

Result<ParsedReference> ParsedReference::parse(std::string_view text) {
    auto match = match_reference_pattern(text);
    if (!match)
        return failure("Invalid scripture reference: " + std::string(text));
    auto book = resolve_book(match->book);
    if (!book)
        return failure("Unknown book: " + std::string(match->book));
    ParsedReference reference;
    reference.book = std::string(*book);
    reference.chapter = TRY(parse_u32(match->chapter));
    if (match->verse)
        reference.verse = TRY(parse_u32(*match->verse));
    if (match->end_verse)
        reference.end_verse = TRY(parse_u32(*match->end_verse));
    if (reference.chapter == 0)
        return failure(invalid_range_text);
    // Equal verses pass, so "John 3:16-16" is accepted while "John 3:16-4" is not. Verse 0 is not
    // refused here; only the chapter has a lower bound.
    if (reference.verse && reference.end_verse && *reference.end_verse < *reference.verse)
        return failure(invalid_range_text);
    return reference;
}

json::Ordered ParsedReference::to_json() const {
    json::Ordered value = json::Ordered::object();
    value["book"] = book;
    value["chapter"] = chapter;
    value["verse"] = optional_number(verse);
    value["end_verse"] = optional_number(end_verse);
    return value;
}

Result<json::Ordered> parse_reference(std::string_view text) {
    auto reference = ParsedReference::parse(text);
    if (!reference)
        return failure(reference_hint_text);
    return reference->to_json();
}

}  // namespace tamsel
