#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tamsel {

// A typed reference such as "John 3:16" or "1 Sam. 3:4-10". The parser only yields a code
// of the book table, a chapter of at least 1, and an end verse that is present only with a
// verse and never before it.
struct ParsedReference {
    std::string book;
    std::uint32_t chapter = 0;
    std::optional<std::uint32_t> verse;
    std::optional<std::uint32_t> end_verse;

    // Parses any text, surrounding white space included. Fails with "Invalid scripture
    // reference: " and the whole text, "Unknown book: " and the book text, an integer
    // message for a number that does not fit 32 bits, or "Invalid reference range".
    static Result<ParsedReference> parse(std::string_view text);

    // {"book":..,"chapter":..,"verse":..,"end_verse":..}: all four keys always, null for an
    // absent verse or end verse.
    json::Ordered to_json() const;

    bool operator==(ParsedReference const&) const = default;
};

// The one message the front end shows for any text that does not parse.
inline constexpr char const* reference_hint_text = "Use a book and chapter, for example John 3:16.";

// The reply of the parse_reference command: the JSON form of the parsed text, or
// `reference_hint_text` in place of any parse failure.
Result<json::Ordered> parse_reference(std::string_view text);

}  // namespace tamsel
