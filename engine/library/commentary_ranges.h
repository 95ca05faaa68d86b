#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "engine/library/module_content.h"
#include "engine/reference/verse_ref.h"

namespace tamsel {

class ModuleDb;

// A verse in canonical order: book position in the table of 92 books, chapter, verse.
struct VersePosition {
    std::uint16_t book = 0;
    std::uint32_t chapter = 0;
    std::uint32_t verse = 0;

    auto operator<=>(VersePosition const&) const = default;
};

// The position of a stored range end whose book is not canonical: past every real book, so
// such a start matches nothing and such an end leaves the range open to the end.
inline constexpr VersePosition unknown_book_position{65535, 0, 0};

// Nothing when the reference's book is not one of the 92 canonical codes.
std::optional<VersePosition> verse_position(VerseRef const& reference);

// One `commentary` row's id with the positions of its first and last verse.
struct CommentaryRange {
    std::int64_t id = 0;
    VersePosition start;
    VersePosition end;
};

// The commentary articles of an open module that cover `passage`, by ascending id; the
// passage's part is ignored. A passage outside the canonical books gives an empty list at
// once. The first call lists every row's range into the module's cache (a failure leaves it
// empty, so the next call lists again); each covering article is then read by id and its
// markup validated, and any failure fails the whole call.
Result<std::vector<CommentaryEntry>> commentary_for_passage(ModuleDb& db, VerseRef const& passage);

}  // namespace tamsel
