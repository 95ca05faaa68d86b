/*
 * Turns the spellings of books and references that modules use into book codes, verse addresses
 * and target text. Names become codes in osis_book_code alone; the two reference parsers first cut
 * the text apart and then hand it the book part. normalise_target sits on top: it tries an OSIS
 * range, then a single OSIS reference, then the engine's general parser, and the first that reads
 * the text decides. Nothing is kept between calls beyond the constant tables.
 */
#include "converters/sword/book_names.h"

#include <array>

#include "base/integer.h"
#include "base/text.h"
#include "engine/reference/books.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel::sword {
namespace {

// The OSIS abbreviations of the 66 books of the Protestant canon, in the order of the first
// 66 codes of the book table, which they pair with.
constexpr std::array<std::string_view, 66> osis_abbreviations = {
    "Gen",   "Exod", "Lev",  "Num",  "Deut", "Josh", "Judg",  "Ruth",   "1Sam",   "2Sam",  "1Kgs",
    "2Kgs",  "1Chr", "2Chr", "Ezra", "Neh",  "Esth", "Job",   "Ps",     "Prov",   "Eccl",  "Song",
    "Isa",   "Jer",  "Lam",  "Ezek", "Dan",  "Hos",  "Joel",  "Amos",   "Obad",   "Jonah", "Mic",
    "Nah",   "Hab",  "Zeph", "Hag",  "Zech", "Mal",  "Matt",  "Mark",   "Luke",   "John",  "Acts",
    "Rom",   "1Cor", "2Cor", "Gal",  "Eph",  "Phil", "Col",   "1Thess", "2Thess", "1Tim",  "2Tim",
    "Titus", "Phlm", "Heb",  "Jas",  "1Pet", "2Pet", "1John", "2John",  "3John",  "Jude",  "Rev",
};

struct Replacement {
    std::string_view from;
    std::string_view to;
};

// Numbered books in the numbering tables carry roman numerals; the longest is tried first so
// that "III John" is not read as "I" followed by "II John".
constexpr std::array<Replacement, 4> roman_prefixes = {{
    {"IV ", "4 "},
    {"III ", "3 "},
    {"II ", "2 "},
    {"I ", "1 "},
}};

// Names of the numbering tables that the book-name resolver does not know as such.
constexpr std::array<Replacement, 5> special_names = {{
    {"Wisdom", "WIS"},
    {"1 Enoch", "ENO"},
    {"Revelation of John", "REV"},
    {"Prayer of Manasses", "MAN"},
    {"Epistle of Jeremiah", "LJE"},
}};

// Drops the reason of a failed parse. Whether 0 is acceptable is left to the callers:
// parse_osis_reference refuses chapter 0, parse_source_verse takes it.
std::optional<std::uint32_t> read_number(std::string_view text) {
    auto number = parse_u32(text);
    if (!number)
        return std::nullopt;
    return *number;
}

// "GEN 1": the start of every normalised target.
std::string chapter_text(std::string_view book, std::uint32_t chapter) {
    return std::string(book) + " " + std::to_string(chapter);
}

}  // namespace

std::optional<std::string_view> osis_book_code(std::string_view name) {
    auto const books = book_table();
    // One index serves both tables, so the book table must hold at least 66 entries in the same
    // order; moving an entry in one of them alone would give wrong codes without any error.
    for (std::size_t index = 0; index < osis_abbreviations.size(); ++index) {
        if (equals_ignoring_ascii_case(name, osis_abbreviations[index]))
            return books[index].code;
    }
    if (name == "PrAzar")
        return "S3Y";
    std::string rewritten(name);
    // At most one prefix is replaced, and the space at its end keeps a name such as "Isaiah"
    // whole. "II Kings" becomes "2 Kings".
    for (auto const& prefix : roman_prefixes) {
        if (name.starts_with(prefix.from)) {
            rewritten = std::string(prefix.to) + std::string(name.substr(prefix.from.size()));
            break;
        }
    }
    // Compared after the numeral has been rewritten, so "I Enoch" arrives here as "1 Enoch" and
    // gives "ENO".
    for (auto const& special : special_names) {
        if (rewritten == special.from)
            return special.to;
    }
    return resolve_book(rewritten);
}

Result<VerseRef> parse_source_verse(std::string_view key) {
    // The last space is the border, because book names may hold spaces themselves: "Song of
    // Solomon 2:1" splits into "Song of Solomon" and "2:1".
    auto const space = key.rfind(' ');
    if (space == std::string_view::npos)
        return failure("Invalid source reference: " + std::string(key));
    auto const book_text = key.substr(0, space);
    auto const rest = key.substr(space + 1);
    auto const colon = rest.find(':');
    if (colon == std::string_view::npos)
        return failure("Missing verse");
    auto const code = osis_book_code(book_text);
    if (!code)
        return failure("Unknown source book: " + std::string(book_text));
    auto const chapter = read_number(rest.substr(0, colon));
    if (!chapter)
        return failure("Invalid chapter");
    auto const verse = read_number(rest.substr(colon + 1));
    if (!verse)
        return failure("Invalid verse");
    return VerseRef(std::string(*code), *chapter, *verse);
}

std::optional<OsisReference> parse_osis_reference(std::string_view text) {
    // Two or three parts between full stops: book and chapter, then an optional verse.
    std::array<std::string_view, 3> parts;
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        // Stops a fourth part before it is written past the array: "Gen.1.3.4" has filled three
        // places when the loop comes round again.
        if (count == parts.size())
            return std::nullopt;
        auto const dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts[count++] = text.substr(start);
            break;
        }
        parts[count++] = text.substr(start, dot - start);
        start = dot + 1;
    }
    // Text without a full stop ends here, which is how "John 3:16" passes on to the general parser
    // in normalise_target.
    if (count < 2)
        return std::nullopt;
    auto const code = osis_book_code(parts[0]);
    if (!code)
        return std::nullopt;
    auto const chapter = read_number(parts[1]);
    if (!chapter || *chapter == 0)
        return std::nullopt;
    OsisReference reference{.book = *code, .chapter = *chapter, .verse = std::nullopt};
    // A verse that is written must be readable, or the whole reference is refused. Verse 0 is let
    // through, unlike chapter 0.
    if (count == 3) {
        reference.verse = read_number(parts[2]);
        if (!reference.verse)
            return std::nullopt;
    }
    return reference;
}

std::optional<std::string> normalise_target(std::string_view target) {
    // In these modules a typed "Jud" means Judges, while the resolver reads it as Jude.
    std::string text(target);
    // The space after "Jud" keeps "Jude 1:3" and the dotted "Jud.5.1" out of this rule.
    if (text.starts_with("Jud "))
        text.replace(0, 4, "Judges ");

    // Only two full OSIS verses count as a range here. The halves of "John 3:16-18" are no OSIS
    // references, so that text falls through to the parsers below.
    if (auto const dash = text.find('-'); dash != std::string::npos) {
        auto const first = parse_osis_reference(std::string_view(text).substr(0, dash));
        auto const second = parse_osis_reference(std::string_view(text).substr(dash + 1));
        if (first && second && first->verse && second->verse) {
            // A range that was understood but does not fit one chapter is given up at once and not
            // offered to the later parsers. Equal ends pass: "Gen.1.5-Gen.1.5" gives "GEN 1:5-5".
            if (first->book != second->book || first->chapter != second->chapter ||
                *second->verse < *first->verse)
                return std::nullopt;
            return chapter_text(first->book, first->chapter) + ":" + std::to_string(*first->verse) +
                   "-" + std::to_string(*second->verse);
        }
    }
    if (auto const reference = parse_osis_reference(text)) {
        auto result = chapter_text(reference->book, reference->chapter);
        if (reference->verse)
            result += ":" + std::to_string(*reference->verse);
        return result;
    }
    auto const parsed = ParsedReference::parse(text);
    if (!parsed)
        return std::nullopt;
    // The target is written anew from the parsed parts, so different spellings of one passage end
    // in the same text.
    auto result = chapter_text(parsed->book, parsed->chapter);
    if (parsed->verse)
        result += ":" + std::to_string(*parsed->verse);
    if (parsed->end_verse)
        result += "-" + std::to_string(*parsed->end_verse);
    return result;
}

}  // namespace tamsel::sword
