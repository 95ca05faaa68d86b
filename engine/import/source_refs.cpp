#include "engine/import/source_refs.h"

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "base/integer.h"
#include "engine/reference/books.h"

namespace tamsel::import {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The side without its trailing ASCII letters, and those letters.
std::pair<std::string_view, std::string_view> split_trailing_letters(std::string_view side) {
    std::size_t end = side.size();
    while (end > 0 && is_ascii_letter(side[end - 1]))
        --end;
    return {side.substr(0, end), side.substr(end)};
}

// OSIS book names that the typed-name lookup does not know.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> osis_book_names{{
    {"1Thess", "1TH"},
    {"2Thess", "2TH"},
    {"Song", "SNG"},
    {"Ezek", "EZK"},
    {"1Cor", "1CO"},
    {"2Cor", "2CO"},
    {"1Tim", "1TI"},
    {"2Tim", "2TI"},
    {"1Pet", "1PE"},
    {"2Pet", "2PE"},
}};

// The other book names of the OSIS standard that the typed-name lookup does not know;
// without them a whole-Bible OSIS file (Proverbs, Nahum, the deuterocanon) is refused.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> other_osis_book_names{{
    {"Prov", "PRO"},   {"Nah", "NAM"},     {"EsthGr", "ESG"}, {"AddEsth", "ESG"}, {"EpJer", "LJE"},
    {"PrAzar", "S3Y"}, {"SgThree", "S3Y"}, {"AddDan", "DAG"}, {"1Macc", "1MA"},   {"2Macc", "2MA"},
    {"3Macc", "3MA"},  {"4Macc", "4MA"},   {"PrMan", "MAN"},  {"1Esd", "1ES"},    {"2Esd", "2ES"},
    {"Ps151", "PS2"},  {"AddPs", "PS2"},   {"PssSol", "PSS"}, {"4Ezra", "EZA"},   {"1En", "ENO"},
}};

}  // namespace

Result<VerseSpec> parse_verse_spec(std::string_view text) {
    auto const dash = text.find('-');
    std::string_view const start = dash == std::string_view::npos ? text : text.substr(0, dash);
    std::string_view const end = dash == std::string_view::npos ? text : text.substr(dash + 1);
    VerseSpec spec;
    spec.end_verse = TRY(parse_u32(split_trailing_letters(end).first));
    auto const [number, letters] = split_trailing_letters(start);
    spec.part = std::string(letters);
    spec.verse = TRY(parse_u32(number));
    return spec;
}

Result<SourceVerseRef> parse_osis_ref(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    while (true) {
        auto const dot = text.find('.', from);
        pieces.push_back(text.substr(from, dot == std::string_view::npos ? dot : dot - from));
        if (dot == std::string_view::npos)
            break;
        from = dot + 1;
    }
    if (pieces.size() < 3)
        return failure("Invalid source verse identity: " + std::string(text));
    SourceVerseRef ref;
    if (auto code = resolve_book(pieces[0])) {
        ref.book = std::string(*code);
    } else {
        using Names = std::span<std::pair<std::string_view, std::string_view> const>;
        for (Names table : {Names(osis_book_names), Names(other_osis_book_names)}) {
            for (auto const& [name, code] : table) {
                if (ref.book.empty() && name == pieces[0])
                    ref.book = std::string(code);
            }
        }
        if (ref.book.empty())
            return failure("Unknown source book " + std::string(pieces[0]));
    }
    auto spec = TRY(parse_verse_spec(pieces[2]));
    ref.chapter = TRY(parse_u32(pieces[1]));
    ref.verse = spec.verse;
    ref.part = std::move(spec.part);
    ref.end_verse = spec.end_verse;
    return ref;
}

}  // namespace tamsel::import
