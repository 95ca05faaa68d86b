#pragma once

// Book names as modules write them, turned into the program's book codes and references.
// Verse keys use the English names of the numbering tables («I Samuel 3:4», «Revelation of
// John 22:21»); references inside OSIS markup use OSIS abbreviations («1Sam.3.4»).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/reference/verse_ref.h"

namespace tamsel::sword {

// The book code of a name: an OSIS abbreviation (any ASCII case), a table name with a roman
// numeral prefix («II Kings»), one of a few names that only modules use, or any name the
// program's own book-name resolver knows. Nothing when no rule knows the name. The code
// views static storage.
std::optional<std::string_view> osis_book_code(std::string_view name);

// The verse of an entry key such as «Genesis 1:1» or «Song of Solomon 2:1». Chapter and
// verse 0 are accepted. Fails with "Invalid source reference: {}", "Missing verse",
// "Unknown source book: {}", "Invalid chapter" or "Invalid verse", in that order of checking.
Result<VerseRef> parse_source_verse(std::string_view key);

struct OsisReference {
    std::string_view book;      // a book code
    std::uint32_t chapter = 0;  // never 0
    std::optional<std::uint32_t> verse;

    bool operator==(OsisReference const&) const = default;
};

// An OSIS reference «Gen.1» or «Gen.1.1»; nothing for anything else (chapter 0, four parts,
// an unknown book).
std::optional<OsisReference> parse_osis_reference(std::string_view text);

// A reference target found in module markup («Gen.1.1-Gen.1.5», «Jud 5:1», «John 3:16»)
// as the reference text that stored markup accepts («GEN 1:1-5», «JDG 5:1», «JHN 3:16»).
// Nothing when the target cannot be read; OSIS ranges across chapters or books, and
// backwards ones, are dropped.
std::optional<std::string> normalise_target(std::string_view text);

}  // namespace tamsel::sword
