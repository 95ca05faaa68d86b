/*
 * Converts a verse reference of book, chapter, verse and part to and from JSON. Reading accepts an
 * object with those four names or an array of four elements in that order, and both public readers
 * share one path, so they give the same results and errors. Writing offers direct text, an ordered
 * object and a plain value; the first two must keep the same member order.
 */
#include "engine/reference/verse_ref.h"

#include <optional>

namespace tamsel {
namespace {

constexpr std::string_view expectation = "struct VerseRef";
constexpr std::string_view array_expectation = "struct VerseRef with 4 elements";
constexpr std::size_t field_count = 4;

Result<VerseRef> read_array(json::Value const& array) {
    VerseRef reference;
    // The length is checked just before each element is read, so an earlier bad element is
    // reported ahead of a short array. For ["GEN"] the book is read, then index 1 fails with
    // "invalid length 1".
    auto element = [&](std::size_t index) -> Result<void> {
        if (index >= array.size())
            return failure("invalid length " + std::to_string(array.size()) + ", expected " +
                           std::string(array_expectation));
        return {};
    };
    TRY(element(0));
    reference.book = TRY(json::read_string(array[0]));
    TRY(element(1));
    reference.chapter = TRY(json::read_u32(array[1]));
    TRY(element(2));
    reference.verse = TRY(json::read_u32(array[2]));
    TRY(element(3));
    reference.part = TRY(json::read_string(array[3]));
    // Surplus elements are refused only after the first four have been read without error.
    if (array.size() > field_count)
        return failure("invalid length " + std::to_string(array.size()) +
                       ", expected fewer elements in array");
    return reference;
}

Result<VerseRef> read_object(json::Value const& object) {
    // The optionals tell an absent member from one that holds 0 or an empty string. Members with
    // other names are skipped.
    std::optional<std::string> book, part;
    std::optional<std::uint32_t> chapter, verse;
    // Members come in the value's own order (by key bytes); the first bad one decides.
    for (auto const& [key, member] : object.items()) {
        if (key == "book") {
            book = TRY(json::read_string(member));
        } else if (key == "chapter") {
            chapter = TRY(json::read_u32(member));
        } else if (key == "verse") {
            verse = TRY(json::read_u32(member));
        } else if (key == "part") {
            part = TRY(json::read_string(member));
        }
    }
    // Reached only when the members present were all readable; of several missing ones, the first
    // in this order is reported.
    if (!book)
        return failure(json::missing_field("book"));
    if (!chapter)
        return failure(json::missing_field("chapter"));
    if (!verse)
        return failure(json::missing_field("verse"));
    if (!part)
        return failure(json::missing_field("part"));
    return VerseRef(std::move(*book), *chapter, *verse, std::move(*part));
}

Result<VerseRef> read(json::Value const& value) {
    if (value.is_object())
        return read_object(value);
    if (value.is_array())
        return read_array(value);
    return failure(json::invalid_type(json::describe(value), expectation));
}

}  // namespace

// Written straight out, as the compact writer writes `to_ordered`: replies hold thousands.
void VerseRef::to_json(std::string& out) const {
    // Appends to whatever out already holds. The strings go through append_string, which also
    // supplies their quotes, so the literals around them have none.
    out += R"({"book":)";
    json::append_string(out, book);
    out += R"(,"chapter":)" + std::to_string(chapter) + R"(,"verse":)" + std::to_string(verse) +
           R"(,"part":)";
    json::append_string(out, part);
    out += '}';
}

json::Ordered VerseRef::to_ordered() const {
    json::Ordered value = json::Ordered::object();
    value["book"] = book;
    value["chapter"] = chapter;
    value["verse"] = verse;
    value["part"] = part;
    return value;
}

json::Value VerseRef::to_value() const {
    // Each inner pair starts with a string, which makes the list an object and not an array.
    return json::Value{{"book", book}, {"chapter", chapter}, {"verse", verse}, {"part", part}};
}

Result<VerseRef> VerseRef::from_value(json::Value&& value) {
    return read(value);
}

Result<VerseRef> VerseRef::from_json(json::Value const& value) {
    return read(value);
}

}  // namespace tamsel
