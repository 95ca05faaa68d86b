#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace tamsel {

// The verse address of the whole program. `book` is a book code (not checked here), verse 0
// is a heading verse such as a psalm title, and `part` names the portion of a divided verse
// ("a", "b"), empty when the verse is not divided.
//
// Ordered field by field: book by bytes (so not in canonical book order), chapter, verse,
// part by bytes.
struct VerseRef {
    std::string book;
    std::uint32_t chapter = 0;
    std::uint32_t verse = 0;
    std::string part;

    VerseRef() = default;
    VerseRef(std::string book, std::uint32_t chapter, std::uint32_t verse, std::string part = {})
        : book(std::move(book)), chapter(chapter), verse(verse), part(std::move(part)) {}

    // Appends the record as compact JSON with the keys book, chapter, verse, part in that
    // order.
    void to_json(std::string& out) const;
    // The same object as a typed value, for replies built field by field.
    json::Ordered to_ordered() const;
    // An untyped value: printed later, its keys come in byte order (part before verse).
    json::Value to_value() const;

    // Reads an object with the four keys (others are skipped) or an array of the four values
    // in field order. Errors name the field or the expectation, as the front end shows them:
    // "missing field `part`", "invalid type: string \"1\", expected u32", "invalid length 3,
    // expected struct VerseRef with 4 elements", "invalid type: unit value, expected struct
    // VerseRef". `from_value` takes the value over; `from_json` only reads it.
    static Result<VerseRef> from_value(json::Value&& value);
    static Result<VerseRef> from_json(json::Value const& value);

    bool operator==(VerseRef const&) const = default;
    std::strong_ordering operator<=>(VerseRef const&) const = default;
};

}  // namespace tamsel
