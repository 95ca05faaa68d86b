#include "engine/import/unbound_import.h"

#include <array>

#include "base/integer.h"
#include "base/text.h"
#include "engine/import/source_refs.h"
#include "engine/import/source_text.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/books.h"

namespace tamsel::import {

namespace {

// Book numbers 67 to 86 of the "A" (other books) range.
constexpr std::array<std::string_view, 20> other_books{
    "TOB", "JDT", "ESG", "WIS", "SIR", "BAR", "LJE", "S3Y", "SUS", "BEL",
    "1MA", "2MA", "3MA", "4MA", "1ES", "2ES", "MAN", "PS2", "PSS", "ODA"};

Result<std::string> book_for_index(std::string_view index) {
    bool ascii = index.size() == 3;
    for (char c : index)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii)
        return failure("Invalid Unbound book: " + std::string(index));
    auto const number = TRY(parse_u32(index.substr(0, 2)));
    char const testament = index[2];
    auto const unknown = [&] { return failure("Unknown Unbound book: " + std::string(index)); };
    auto const books = book_table();
    if (testament == 'O') {
        if (number < 1 || number > 39)
            return unknown();
        return std::string(books[number - 1].code);
    }
    if (testament == 'N') {
        if (number < 1 || number > 27)
            return unknown();
        return std::string(books[39 + number - 1].code);
    }
    if (testament == 'A') {
        if (number < 67 || number > 86)
            return unknown();
        return std::string(other_books[number - 67]);
    }
    return unknown();
}

std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    while (true) {
        auto const tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
        if (tab == std::string_view::npos)
            return fields;
        from = tab + 1;
    }
}

std::string line_text(std::size_t number) {
    return std::to_string(number);
}

}  // namespace

Result<std::string_view> unbound_column(std::span<std::string_view const> fields,
                                        std::span<std::string const> columns,
                                        std::string_view name) {
    for (std::size_t index = 0; index < columns.size(); ++index) {
        if (columns[index] == name)
            return fields[index];
    }
    return failure("Missing Unbound column: " + std::string(name));
}

Result<void> import_unbound(std::filesystem::path const& path, ModuleContent& content) {
    auto file = TRY(SourceFile::open(path));
    std::vector<std::string> columns;
    bool has_columns = false;
    std::size_t line_number = 0;
    std::size_t const verses_before = content.verses.size();
    while (auto line = TRY(next_source_line(file))) {
        ++line_number;
        std::string_view text = strip_byte_order_marks(*line);
        if (text.empty())
            continue;
        if (text.starts_with("#columns")) {
            columns.clear();
            for (auto name : split_words(text.substr(8)))
                columns.emplace_back(name);
            has_columns = true;
            continue;
        }
        if (text.starts_with("#name\t")) {
            content.metadata.title = std::string(text.substr(6));
            continue;
        }
        if (text.starts_with('#'))
            continue;

        auto const fields = split_tabs(text);
        if (!has_columns || fields.size() != columns.size())
            return failure("Invalid Unbound columns on line " + line_text(line_number));
        auto const book =
            TRY(book_for_index(TRY(unbound_column(fields, columns, "orig_book_index"))));
        auto spec = TRY(parse_verse_spec(TRY(unbound_column(fields, columns, "orig_verse"))));
        if (auto subverse = unbound_column(fields, columns, "orig_subverse"))
            spec.part += *subverse;
        auto const chapter = TRY(parse_u32(TRY(unbound_column(fields, columns, "orig_chapter"))));
        if (chapter == 0 || spec.end_verse < spec.verse)
            return failure("Invalid Unbound reference on line " + line_text(line_number));
        content.add_book(book, book_name(book));
        ChapterVerse verse;
        verse.reference = VerseRef(book, chapter, spec.verse, std::move(spec.part));
        verse.end_verse = spec.end_verse;
        verse.markup = escape_markup(TRY(unbound_column(fields, columns, "text")));
        content.verses.push_back(std::move(verse));
    }
    if (content.verses.size() == verses_before)
        return failure("No verses in Unbound table");
    content.metadata.source += " (Unbound Bible)";
    return {};
}

}  // namespace tamsel::import
