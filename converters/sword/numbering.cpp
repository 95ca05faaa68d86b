/*
 * Parses the embedded numbering tables into books with verse counts, and unrolls one testament of
 * a table into the list of keys that gives each index position its meaning. `slot_key` gets its
 * table from `numbering_table`, which parses each one on first use. Table order decides key order,
 * so moving a book or changing a count shifts every later key of that testament.
 */
#include "converters/sword/numbering.h"

#include "base/integer.h"
#include "base/text.h"

namespace tamsel::sword {
namespace generated {
// A const at namespace scope has internal linkage by default; `extern` makes these names refer to
// definitions elsewhere.
extern std::string_view const kjv_numbering;
extern std::string_view const leningrad_numbering;
extern std::string_view const lxx_numbering;
}  // namespace generated

namespace {

// One line per book: testament, name, abbreviation and the verse counts, tab-separated.
Result<std::vector<NumberingBook>> parse_table(std::string_view text) {
    std::vector<NumberingBook> books;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line feed runs to the end of the text; `start` then lands past the
        // end and the loop stops.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (trim(line).empty() || line.starts_with('#'))
            continue;
        std::vector<std::string_view> columns;
        std::size_t column_start = 0;
        while (true) {
            std::size_t tab = line.find('\t', column_start);
            // For the last column `tab` is npos, and `substr` cuts the oversized count to what is
            // left: in "NT\tA\tB\t3 2" the column from offset 7 is "3 2".
            columns.push_back(line.substr(column_start, tab - column_start));
            if (tab == std::string_view::npos)
                break;
            column_start = tab + 1;
        }
        // The abbreviation must be present as a column, but it is not stored.
        if (columns.size() != 4 || (columns[0] != "OT" && columns[0] != "NT"))
            return failure("bad numbering line: " + std::string(line));
        NumberingBook book{
            std::string(columns[1]), columns[0] == "OT" ? Testament::Old : Testament::New, {}};
        for (auto count : split_words(columns[3]))
            book.verse_counts.push_back(TRY(parse_u32(count)));
        books.push_back(std::move(book));
    }
    return books;
}

}  // namespace

Result<std::vector<NumberingBook> const*> numbering_table(std::string_view versification) {
    std::string name = ascii_lowercase(versification);
    if (name.empty() || name == "kjv") {
        // A local static is initialised once, even with concurrent first calls, and a table that
        // is not asked for is not parsed.
        static std::vector<NumberingBook> const table = MUST(parse_table(generated::kjv_numbering));
        return &table;
    }
    if (name == "leningrad") {
        static std::vector<NumberingBook> const table =
            MUST(parse_table(generated::leningrad_numbering));
        return &table;
    }
    if (name == "lxx") {
        static std::vector<NumberingBook> const table = MUST(parse_table(generated::lxx_numbering));
        return &table;
    }
    return failure("unsupported versification: " + name);
}

Result<std::vector<std::string>> slot_key(std::string_view versification,
                                          std::string_view testament) {
    auto const& table = *TRY(numbering_table(versification));
    // Unlike the versification, the testament must be in lower case.
    if (testament != "ot" && testament != "nt")
        return failure("unknown testament: " + std::string(testament));
    Testament wanted = testament == "ot" ? Testament::Old : Testament::New;
    std::vector<std::string> keys;
    keys.push_back("__heading__:" + std::string(testament) + ":0");
    keys.push_back("__heading__:" + std::string(testament) + ":1");
    for (auto const& book : table) {
        if (book.testament != wanted)
            continue;
        // With verse counts 3 and 2, the first book of a testament has its introduction at
        // position 2, after the two headings, "1:0" at 3, verses 1 to 3 at 4 to 6, "2:0" at 7 and
        // its verses at 8 and 9.
        keys.push_back(book.name + " 0:0");
        for (std::size_t chapter = 1; chapter <= book.verse_counts.size(); ++chapter) {
            std::string prefix = book.name + " " + std::to_string(chapter) + ":";
            keys.push_back(prefix + "0");
            for (std::uint32_t verse = 1; verse <= book.verse_counts[chapter - 1]; ++verse)
                keys.push_back(prefix + std::to_string(verse));
        }
    }
    return keys;
}

}  // namespace tamsel::sword
