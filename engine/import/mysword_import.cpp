// MySword modules: Bibles, commentaries, dictionaries, journals and books, each one SQLite
// file with a Details row of metadata.
#include <cstdio>

#include "base/text.h"
#include "engine/import/readers.h"
#include "engine/import/source_database.h"
#include "engine/import/source_refs.h"
#include "engine/markup/html_to_markup.h"
#include "engine/markup/markup_to_text.h"
#include "engine/reference/books.h"

namespace tamsel::import {

namespace {

// Returned whenever the encryption column holds something other than null, zero or empty text.
constexpr char const* locked_text = "Locked, not opened";

// Zero padding makes text order agree with numeric order: 12 gives "000000012", which sorts before
// "000000100". This holds for counts of up to nine digits.
std::string sort_key(std::size_t count) {
    char text[16];
    std::snprintf(text, sizeof text, "%09zu", count);
    return text;
}

// Copies title, short name, language, licence and direction from the first row. A file without the
// table or without a row is accepted, and its metadata stays as the caller set it.
Result<void> read_details(SourceDatabase& database, ModuleContent& content) {
    if (TRY(database.table_columns("Details")).empty())
        return {};
    auto row = TRY(database.query("SELECT * FROM Details LIMIT 1"));
    if (!TRY(row.step()))
        return {};
    int const columns = row.column_count();
    std::vector<std::string> names;
    // Names are lower-cased once here, so the comparisons below do not depend on how the file
    // spells its columns.
    for (int column = 0; column < columns; ++column)
        names.push_back(ascii_lowercase(row.column_name(column)));
    // The lock test runs over every column before anything of the row is used.
    for (int column = 0; column < columns; ++column) {
        if (names[column] != "encryption")
            continue;
        // Null, the integer 0, empty text and the text "0" count as unlocked. Other values,
        // including types not listed here, refuse the module.
        switch (row.type(column)) {
            case SourceQuery::Type::Null:
                break;
            case SourceQuery::Type::Integer:
                if (TRY(row.integer(column)) != 0)
                    return failure(locked_text);
                break;
            case SourceQuery::Type::Text: {
                auto const value = row.text_if_text(column);
                if (!value || (!value->empty() && *value != "0"))
                    return failure(locked_text);
                break;
            }
            default:
                return failure(locked_text);
        }
    }
    for (int column = 0; column < columns; ++column) {
        auto const& name = names[column];
        if (name == "righttoleft" && row.type(column) == SourceQuery::Type::Integer &&
            TRY(row.integer(column)) != 0)
            content.metadata.direction = "rtl";
        // A column that holds no text is passed over, so it cannot replace metadata that is
        // already set.
        auto const value = row.text_if_text(column);
        if (!value)
            continue;
        // Title and description write the same field, so the later column wins for now. With Title
        // "A" followed by Description "B" this loop leaves "B", and the next loop puts "A" back.
        if (name == "title" || name == "description")
            content.metadata.title = *value;
        else if (name == "abbreviation")
            content.metadata.short_name = *value;
        else if (name == "language" && !value->empty())
            content.metadata.language = *value;
        else if (name == "comments")
            content.metadata.licence = TRY(markup_to_text(html_to_markup(*value)));
    }
    // Gives a title that is not blank the last word over the description. A blank title leaves the
    // description in place.
    for (int column = 0; column < columns; ++column) {
        if (names[column] != "title")
            continue;
        if (auto value = row.text_if_text(column); value && !trim(*value).empty())
            content.metadata.title = *value;
        break;
    }
    return {};
}

Result<void> read_bible(SourceDatabase& database, ModuleContent& content) {
    auto rows = TRY(database.query(
        "SELECT Book,Chapter,Verse,Scripture FROM Bible ORDER BY Book,Chapter,Verse,rowid"));
    // Only rows added by this call count, so verses already in `content` cannot hide an empty
    // table.
    std::size_t const before = content.verses.size();
    while (TRY(rows.step())) {
        auto const code = TRY(book_code_for_number(TRY(rows.unsigned_integer(0))));
        auto const chapter = TRY(rows.u32(1));
        // The verse column can hold a number or text. Both are brought to text so that
        // parse_verse_spec alone decides the verse, its end and its part.
        std::string verse_text = rows.type(2) == SourceQuery::Type::Integer
                                     ? std::to_string(TRY(rows.integer(2)))
                                     : TRY(rows.source_text_column(2));
        auto spec = TRY(parse_verse_spec(verse_text));
        // Chapter 0 and a range that runs backwards end the whole import, not just the row.
        if (chapter == 0 || spec.end_verse < spec.verse)
            return failure("Invalid MySword reference");
        content.add_book(code, book_name(code));
        ChapterVerse verse;
        verse.reference = VerseRef(code, chapter, spec.verse, std::move(spec.part));
        verse.end_verse = spec.end_verse;
        verse.markup = theword_tags_to_markup(TRY(rows.source_text_column(3)));
        content.verses.push_back(std::move(verse));
    }
    if (content.verses.size() == before)
        return failure("No verses in MySword Bible");
    return {};
}

// Unlike read_bible, an empty table is not an error here; import_mysword makes that test for all
// kinds together.
Result<void> read_commentary(SourceDatabase& database, ModuleContent& content) {
    content.metadata.kind = "commentary";
    auto rows =
        TRY(database.query("SELECT Book,Chapter,FromVerse,ToVerse,Data FROM Commentary "
                           "ORDER BY Book,Chapter,FromVerse"));
    while (TRY(rows.step())) {
        auto const code = TRY(book_code_for_number(TRY(rows.unsigned_integer(0))));
        auto const chapter = TRY(rows.u32(1));
        auto const from = TRY(rows.u32(2));
        auto const to = TRY(rows.u32(3));
        // A comment on a single verse has equal ends and passes; only a reversed range is refused.
        if (to < from)
            return failure("Reversed commentary range");
        content.commentary.push_back({VerseRef(code, chapter, from), VerseRef(code, chapter, to),
                                      html_to_markup(TRY(rows.source_text_column(4)))});
    }
    return {};
}

// `sql` must give the key in its first column and the text in its second. Its ORDER BY fixes the
// final order, since sort keys are dealt out as rows arrive.
Result<void> read_entries(SourceDatabase& database, ModuleContent& content, std::string kind,
                          std::string_view sql) {
    content.metadata.kind = std::move(kind);
    auto rows = TRY(database.query(sql));
    while (TRY(rows.step())) {
        ModuleEntry entry;
        entry.key = TRY(rows.source_text_column(0));
        // Taken before the entry is added, so in an empty list the first key is "000000000".
        entry.sort_key = sort_key(content.entries.size());
        entry.markup = html_to_markup(TRY(rows.source_text_column(1)));
        content.entries.push_back(std::move(entry));
    }
    return {};
}

}  // namespace

Result<void> import_mysword(std::filesystem::path const& path, ModuleContent& content) {
    auto database = TRY(SourceDatabase::open(path));
    // Comes before any content table is read, so a locked module fails with nothing taken from it.
    TRY(read_details(database, content));
    content.metadata.source += " (MySword)";
    // The first table found in this order decides how the file is read; tables further down the
    // chain are then ignored. The Bible branch leaves the metadata kind as it was, while the
    // others set it.
    if (!TRY(database.table_columns("Bible")).empty())
        TRY(read_bible(database, content));
    else if (!TRY(database.table_columns("Commentary")).empty())
        TRY(read_commentary(database, content));
    else if (!TRY(database.table_columns("Dictionary")).empty())
        TRY(read_entries(database, content, "dictionary",
                         "SELECT Word,Data FROM Dictionary ORDER BY Word"));
    else if (!TRY(database.table_columns("journal")).empty())
        TRY(read_entries(database, content, "book",
                         "SELECT title,content FROM journal ORDER BY relativeorder,rowid"));
    else if (!TRY(database.table_columns("Book")).empty())
        TRY(read_entries(database, content, "book",
                         "SELECT Subject,Data FROM Book ORDER BY rowid"));
    else
        return failure("Unsupported MySword content tables");
    // Catches a table that exists but has no rows.
    if (content.verses.empty() && content.entries.empty() && content.commentary.empty())
        return failure("No reading entries in MySword module");
    return {};
}

}  // namespace tamsel::import
