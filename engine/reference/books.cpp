/*
 * Holds the fixed table of book codes and English names and answers lookups by position, by exact
 * code and by a name as typed. Exact lookups scan the table. Typed names go through a hash map
 * built on first use from the abbreviations, the codes and the names without spaces. The typed
 * text is reduced to the same lower-case, unspaced form before the lookup, so a change to one side
 * of that reduction must be made to the other. The codes handed out are views of constant data and
 * stay valid for the whole run.
 */
#include "engine/reference/books.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"

namespace tamsel {
namespace {

// A book's row is its position, so "GEN" is 0, "MAT" is 39 and "JUB" is 91; inserting or moving a
// row shifts the positions after it. The size is fixed by book_count: a row too many does not
// compile, but a row too few leaves a last entry with an empty code and name, which an empty text
// would then match.
constexpr std::array<Book, book_count> books{{
    {"GEN", "Genesis"},
    {"EXO", "Exodus"},
    {"LEV", "Leviticus"},
    {"NUM", "Numbers"},
    {"DEU", "Deuteronomy"},
    {"JOS", "Joshua"},
    {"JDG", "Judges"},
    {"RUT", "Ruth"},
    {"1SA", "1 Samuel"},
    {"2SA", "2 Samuel"},
    {"1KI", "1 Kings"},
    {"2KI", "2 Kings"},
    {"1CH", "1 Chronicles"},
    {"2CH", "2 Chronicles"},
    {"EZR", "Ezra"},
    {"NEH", "Nehemiah"},
    {"EST", "Esther"},
    {"JOB", "Job"},
    {"PSA", "Psalms"},
    {"PRO", "Proverbs"},
    {"ECC", "Ecclesiastes"},
    {"SNG", "Song of Solomon"},
    {"ISA", "Isaiah"},
    {"JER", "Jeremiah"},
    {"LAM", "Lamentations"},
    {"EZK", "Ezekiel"},
    {"DAN", "Daniel"},
    {"HOS", "Hosea"},
    {"JOL", "Joel"},
    {"AMO", "Amos"},
    {"OBA", "Obadiah"},
    {"JON", "Jonah"},
    {"MIC", "Micah"},
    {"NAM", "Nahum"},
    {"HAB", "Habakkuk"},
    {"ZEP", "Zephaniah"},
    {"HAG", "Haggai"},
    {"ZEC", "Zechariah"},
    {"MAL", "Malachi"},
    {"MAT", "Matthew"},
    {"MRK", "Mark"},
    {"LUK", "Luke"},
    {"JHN", "John"},
    {"ACT", "Acts"},
    {"ROM", "Romans"},
    {"1CO", "1 Corinthians"},
    {"2CO", "2 Corinthians"},
    {"GAL", "Galatians"},
    {"EPH", "Ephesians"},
    {"PHP", "Philippians"},
    {"COL", "Colossians"},
    {"1TH", "1 Thessalonians"},
    {"2TH", "2 Thessalonians"},
    {"1TI", "1 Timothy"},
    {"2TI", "2 Timothy"},
    {"TIT", "Titus"},
    {"PHM", "Philemon"},
    {"HEB", "Hebrews"},
    {"JAS", "James"},
    {"1PE", "1 Peter"},
    {"2PE", "2 Peter"},
    {"1JN", "1 John"},
    {"2JN", "2 John"},
    {"3JN", "3 John"},
    {"JUD", "Jude"},
    {"REV", "Revelation"},
    {"TOB", "Tobit"},
    {"JDT", "Judith"},
    {"WIS", "Wisdom of Solomon"},
    {"SIR", "Sirach"},
    {"BAR", "Baruch"},
    {"1MA", "1 Maccabees"},
    {"2MA", "2 Maccabees"},
    {"1ES", "1 Esdras"},
    {"2ES", "2 Esdras"},
    {"3MA", "3 Maccabees"},
    {"4MA", "4 Maccabees"},
    {"MAN", "Prayer of Manasseh"},
    {"ESG", "Greek Esther"},
    {"DAG", "Greek Daniel"},
    {"S3Y", "Song of the Three"},
    {"SUS", "Susanna"},
    {"BEL", "Bel and the Dragon"},
    {"LJE", "Letter of Jeremiah"},
    {"PS2", "Psalm 151"},
    {"ODA", "Odes"},
    {"PSS", "Psalms of Solomon"},
    {"EZA", "Ezra Apocalypse"},
    {"5EZ", "5 Ezra"},
    {"6EZ", "6 Ezra"},
    {"ENO", "Enoch"},
    {"JUB", "Jubilees"},
}};

// The code is returned by resolve_book as it stands, with no look into the book table, so it must
// be spelt exactly as a code there. The text must be in the reduced form that resolve_book gives a
// typed name, or it can never be found.
struct Abbreviation {
    std::string_view text;
    std::string_view code;
};

// Short forms people type, already lower-cased and without spaces or full stops. They are
// tried before the codes and names, so "es" is Esther and not an Esdras book.
constexpr Abbreviation abbreviations[] = {
    {"jn", "JHN"},          {"ge", "GEN"},     {"ex", "EXO"},     {"le", "LEV"},
    {"nu", "NUM"},          {"de", "DEU"},     {"ru", "RUT"},     {"es", "EST"},
    {"ne", "NEH"},          {"pr", "PRO"},     {"ec", "ECC"},     {"ca", "SNG"},
    {"so", "SNG"},          {"is", "ISA"},     {"je", "JER"},     {"la", "LAM"},
    {"da", "DAN"},          {"ho", "HOS"},     {"am", "AMO"},     {"ob", "OBA"},
    {"na", "NAM"},          {"mt", "MAT"},     {"mr", "MRK"},     {"lu", "LUK"},
    {"ac", "ACT"},          {"ro", "ROM"},     {"ga", "GAL"},     {"re", "REV"},
    {"ps", "PSA"},          {"joh", "JHN"},    {"1ki", "1KI"},    {"2ki", "2KI"},
    {"eze", "EZK"},         {"joe", "JOL"},    {"hab", "HAB"},    {"zep", "ZEP"},
    {"hag", "HAG"},         {"zec", "ZEC"},    {"mal", "MAL"},    {"1co", "1CO"},
    {"2co", "2CO"},         {"eph", "EPH"},    {"1th", "1TH"},    {"2th", "2TH"},
    {"1ti", "1TI"},         {"2ti", "2TI"},    {"tit", "TIT"},    {"heb", "HEB"},
    {"jas", "JAS"},         {"1pe", "1PE"},    {"2pe", "2PE"},    {"1jo", "1JN"},
    {"2jo", "2JN"},         {"3jo", "3JN"},    {"sos", "SNG"},    {"exod", "EXO"},
    {"1sam", "1SA"},        {"2sam", "2SA"},   {"1kgs", "1KI"},   {"2kgs", "2KI"},
    {"1chr", "1CH"},        {"2chr", "2CH"},   {"esth", "EST"},   {"eccl", "ECC"},
    {"obad", "OBA"},        {"zeph", "ZEP"},   {"matt", "MAT"},   {"1tim", "1TI"},
    {"2tim", "2TI"},        {"1pet", "1PE"},   {"2pet", "2PE"},   {"phlm", "PHM"},
    {"song", "SNG"},        {"deut", "DEU"},   {"1cor", "1CO"},   {"2cor", "2CO"},
    {"phil", "PHP"},        {"judg", "JDG"},   {"josh", "JOS"},   {"zech", "ZEC"},
    {"ezek", "EZK"},        {"psalm", "PSA"},  {"1john", "1JN"},  {"2john", "2JN"},
    {"3john", "3JN"},       {"1thess", "1TH"}, {"2thess", "2TH"}, {"philem", "PHM"},
    {"songofsongs", "SNG"},
};

// Full Unicode lower-casing; ASCII text, the usual case, skips ICU.
std::string lowercase(std::string_view text) {
    // A byte of 0x80 or more belongs to a character outside ASCII, or to invalid UTF-8, and sends
    // the whole text through ICU. Empty text takes the short way.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return ascii_lowercase(text);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The book names as the lookup compares them: lower-cased, without spaces. Built once; the
// names are ASCII, so ASCII lower-casing is the full lower-casing here.
std::array<std::string, book_count> const& compact_names() {
    // A function-local static is initialised on the first call, and the language makes other
    // threads wait until that is done. After that the array is only read.
    static std::array<std::string, book_count> const names = [] {
        std::array<std::string, book_count> out;
        for (std::size_t index = 0; index < book_count; ++index) {
            // Only spaces are dropped, so "Song of Solomon" becomes "songofsolomon". The names in
            // the table have no full stops or underscores; one that had them would never match,
            // since resolve_book strips both from the typed text.
            for (char c : books[index].name)
                if (c != ' ')
                    out[index].push_back(c);
            out[index] = ascii_lowercase(out[index]);
        }
        return out;
    }();
    return names;
}

}  // namespace

std::span<Book const, book_count> book_table() {
    return books;
}

// Compares the codes one by one, at most book_count times, without any folding: "MAT" gives 39,
// while "mat" gives nothing.
std::optional<std::size_t> book_position(std::string_view code) {
    for (std::size_t index = 0; index < books.size(); ++index)
        if (books[index].code == code)
            return index;
    return std::nullopt;
}

std::string book_name(std::string_view code) {
    // The test asks whether there is a position, not whether it is non-zero, so "GEN" at position
    // 0 is found like the others.
    if (auto position = book_position(code))
        return std::string(books[*position].name);
    return std::string(code);
}

std::optional<std::string_view> resolve_book(std::string_view name) {
    // Every key a name can resolve through, in the order the lookup prefers them (the
    // abbreviations, then each book's code and name in book order); the first entry of a
    // key wins. Built once: mention finding resolves a book name for every candidate.
    static std::unordered_map<std::string, std::string_view> const keys = [] {
        // The keys are owned strings because they are lower-cased copies; the values are views
        // into the constant tables and need no storage of their own.
        std::unordered_map<std::string, std::string_view> out;
        // emplace leaves an existing key untouched, so the order of these loops is the order of
        // preference. Putting the table first would let a code or name win over an abbreviation
        // with the same text.
        for (auto const& abbreviation : abbreviations)
            out.emplace(std::string(abbreviation.text), abbreviation.code);
        auto const& names = compact_names();
        for (std::size_t index = 0; index < book_count; ++index) {
            out.emplace(ascii_lowercase(books[index].code), books[index].code);
            // For a book such as Job the code and the name give the same key, and this second
            // emplace then does nothing.
            out.emplace(names[index], books[index].code);
        }
        return out;
    }();
    std::string key = lowercase(name);
    // "1 Sam." becomes "1sam" and finds 1SA; "Song of Songs" becomes "songofsongs" and finds SNG.
    // Only these three characters are removed, so a tab or a hyphen stays in the key. Text made of
    // nothing else leaves an empty key, which matches no entry.
    std::erase_if(key, [](char c) { return c == ' ' || c == '.' || c == '_'; });
    if (auto found = keys.find(key); found != keys.end())
        return found->second;
    return std::nullopt;
}

}  // namespace tamsel
