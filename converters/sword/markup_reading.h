#pragma once

// What the converter reads out of one record's markup for inspection: its running text and
// lists of what the markup says about it. Produces text, never markup.

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::sword {

struct ReadingWord {
    std::string text;                     // the word's running text, white space collapsed
    std::vector<std::string> strongs;     // from its "lemma" value
    std::vector<std::string> morphology;  // the tokens of its "morph" value, as written

    bool operator==(ReadingWord const&) const = default;
};

struct ReadingVariant;

// Fields in the order in which the dump prints them.
struct MarkupReading {
    std::string plain_text;
    std::vector<std::string> strongs;
    std::vector<std::string> footnotes;
    std::vector<std::string> morphology;
    std::vector<std::string> headings;
    std::vector<std::string> red_letter;
    std::vector<ReadingWord> words;
    std::vector<ReadingVariant> variants;
    std::string sanitized;  // plain_text with & < > " ' written as character references
};

struct ReadingVariant {
    std::string subtype;     // "x-1" is the main reading
    std::string raw_markup;  // the source text inside the variant's seg
    MarkupReading reading;   // the reading of raw_markup
};

enum class ReadingLevel { TopLevel, Nested };

// Reads a record. Whole records are read at the top level; the text of a variant reading is
// read nested, where variants are not looked for again. Never fails.
MarkupReading tokenize_markup(std::string_view text, ReadingLevel level = ReadingLevel::TopLevel);

// The variant readings of a record, as `tokenize_markup` finds them at the top level. A
// variant begins at a seg tag, whose name is written out in the text, so a record where no
// tag can be named "seg" in any letter case holds none and is not read at all.
std::vector<ReadingVariant> read_variants(std::string_view text);

}  // namespace tamsel::sword
