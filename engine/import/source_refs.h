#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::import {

// A verse-number text of a source file: 3, 3a, 3-5, 3a-5b.
struct VerseSpec {
    std::uint32_t verse = 0;
    std::string part;  // letters written right after the first number
    std::uint32_t end_verse = 0;

    bool operator==(VerseSpec const&) const = default;
};

// A whole OSIS verse identity such as Gen.1.3.
struct SourceVerseRef {
    std::string book;  // a canonical book code
    std::uint32_t chapter = 0;
    std::uint32_t verse = 0;
    std::string part;
    std::uint32_t end_verse = 0;

    bool operator==(SourceVerseRef const&) const = default;
};

// Reads a verse-number text. The end side is read first, so its fault is the one reported;
// letters count only at the end of a side. Neither ordering nor zero is checked here: the
// module writer has its own rules for verse rows.
Result<VerseSpec> parse_verse_spec(std::string_view text);

// Reads Book.Chapter.Verse (pieces after the third are ignored). Fails with "Invalid source
// verse identity: " and the text, "Unknown source book " and the book piece, or the number
// messages of the verse piece (read first) and then the chapter piece.
Result<SourceVerseRef> parse_osis_ref(std::string_view text);

}  // namespace tamsel::import
