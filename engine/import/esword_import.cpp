// e-Sword modules: Bibles, topics and dictionaries, and (through the readings) devotionals,
// maps and harmonies. Texts are rich text, or HTML in the program's HD editions.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "base/text.h"
#include "engine/import/esword_readings.h"
#include "engine/import/esword_text.h"
#include "engine/import/readers.h"
#include "engine/import/source_database.h"
#include "engine/import/zefania_import.h"
#include "engine/markup/markup_to_text.h"
#include "engine/reference/books.h"

namespace tamsel::import {

namespace {

constexpr char const* locked_text = "Locked, not opened";
// Repeated rows of one verse are lettered a to z.
constexpr std::uint32_t max_duplicate_rows = 26;

std::string unicode_lowercase(std::string_view text) {
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    return lower;
}

bool has_table(std::vector<std::string> const& tables, std::string_view name) {
    return std::ranges::find(tables, name) != tables.end();
}

bool has_table_any_case(std::vector<std::string> const& tables, std::string_view name) {
    for (auto const& table : tables) {
        if (equals_ignoring_ascii_case(table, name))
            return true;
    }
    return false;
}

Result<std::string> plain_text(std::string_view rich) {
    return markup_to_text(esword_text_to_markup(rich).markup);
}

Result<void> read_details(SourceDatabase& database, ModuleContent& content) {
    auto row = TRY(database.query("SELECT * FROM Details LIMIT 1"));
    if (!TRY(row.step()))
        return {};
    for (int column = 0; column < row.column_count(); ++column) {
        auto const name = ascii_lowercase(row.column_name(column));
        auto const type = row.type(column);
        if (name == "version") {
            if (type == SourceQuery::Type::Integer)
                content.metadata.content_version = std::to_string(TRY(row.integer(column)));
            else if (type == SourceQuery::Type::Text)
                content.metadata.content_version = TRY(row.lossy_text(column));
            else
                content.metadata.content_version = "unknown";
        } else if (name == "comments" || name == "description" || name == "abbreviation") {
            if (type != SourceQuery::Type::Text)
                return failure(row.type_error(column));
            auto const value = TRY(row.lossy_text(column));
            if (name == "comments")
                content.metadata.licence = TRY(plain_text(value));
            else if (name == "description")
                content.metadata.title = value;
            else
                content.metadata.short_name = value;
        } else if (name == "righttoleft" && type == SourceQuery::Type::Integer &&
                   TRY(row.integer(column)) != 0) {
            content.metadata.direction = "rtl";
        }
    }
    return {};
}

Result<void> apply_title_rules(SourceDatabase& database, ModuleContent& content,
                               std::vector<std::string> const& tables) {
    auto& metadata = content.metadata;
    bool const short_name = !trim(metadata.short_name).empty();
    if (ascii_lowercase(metadata.title).find("also called") != std::string::npos && short_name)
        metadata.title = metadata.short_name;
    if (has_table(tables, "Bible") && short_name) {
        std::optional<std::string> first;
        if (auto query = database.query(
                "SELECT Scripture FROM Bible ORDER BY Book,Chapter,Verse,rowid LIMIT 1")) {
            if (auto row = query->step(); row && *row) {
                if (auto text = query->lossy_text(0))
                    first = std::move(*text);
            }
        }
        if (first) {
            auto const verse = TRY(plain_text(*first));
            auto const title = TRY(plain_text(metadata.title));
            auto const trimmed_title = trim(title);
            if (!trimmed_title.empty() && trim(verse).starts_with(trimmed_title))
                metadata.title = metadata.short_name;
        }
    }
    if (has_table_any_case(tables, "details")) {
        auto row = TRY(database.query("SELECT * FROM Details LIMIT 1"));
        int title_column = -1;
        for (int column = 0; column < row.column_count(); ++column) {
            if (equals_ignoring_ascii_case(row.column_name(column), "title")) {
                title_column = column;
                break;
            }
        }
        if (title_column >= 0) {
            if (auto has_row = row.step(); has_row && *has_row) {
                if (auto value = row.lossy_text(title_column); value && !trim(*value).empty())
                    metadata.title = *value;
            }
        }
    }
    return {};
}

Result<void> import_bible(SourceDatabase& database, ModuleContent& content) {
    content.metadata.versification = "eng";
    {
        auto blobs =
            TRY(database.query("SELECT count(*) FROM Bible WHERE typeof(Scripture) = 'blob'"));
        if (TRY(blobs.step()) && TRY(blobs.integer(0)) > 0)
            return failure(locked_text);
    }
    std::set<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> duplicated;
    {
        auto rows =
            TRY(database.query("SELECT Book,Chapter,Verse,count(*) FROM Bible GROUP BY "
                               "Book,Chapter,Verse HAVING count(*)>1"));
        while (TRY(rows.step()))
            duplicated.insert({TRY(rows.unsigned_integer(0)), TRY(rows.u32(1)), TRY(rows.u32(2))});
    }
    std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>, std::uint32_t> counters;
    auto rows = TRY(database.query(
        "SELECT Book,Chapter,Verse,Scripture FROM Bible ORDER BY Book,Chapter,Verse,rowid"));
    while (TRY(rows.step())) {
        auto const number = TRY(rows.unsigned_integer(0));
        auto const chapter = TRY(rows.u32(1));
        auto const verse_number = TRY(rows.u32(2));
        auto const text = TRY(rows.lossy_text(3));
        if (number == 0)
            return failure("Invalid e-Sword book number");
        if (number > book_count)
            return failure("Unknown e-Sword book number");
        std::string const code(book_table()[number - 1].code);
        auto converted = esword_text_to_markup(text);
        content.add_book(code, book_name(code));
        ChapterVerse verse;
        verse.reference = VerseRef(code, chapter, verse_number);
        if (duplicated.contains({number, chapter, verse_number})) {
            auto& counter = counters[{number, chapter, verse_number}];
            if (counter >= max_duplicate_rows)
                return failure("Too many duplicate verse rows");
            verse.reference.part = std::string(1, static_cast<char>('a' + counter));
            ++counter;
        }
        if (text.find("\xEF\xBF\xBD") != std::string::npos)
            warn(content, "Source character decoding warning at " + code + " " +
                              std::to_string(chapter) + ":" + std::to_string(verse_number) +
                              ": invalid byte sequence retained as replacement character");
        verse.end_verse = verse_number;
        verse.markup = std::move(converted.markup);
        verse.notes = std::move(converted.notes);
        content.verses.push_back(std::move(verse));
    }
    return {};
}

Result<void> import_topics(SourceDatabase& database, ModuleContent& content, bool topics,
                           bool as_bible) {
    content.metadata.kind = topics ? "topics" : "dictionary";
    auto rows =
        TRY(database.query(topics ? "SELECT Title,Notes FROM Topics ORDER BY Title"
                                  : "SELECT Topic,Definition FROM Dictionary ORDER BY Topic"));
    std::vector<std::pair<std::string, std::string>> pairs;
    while (TRY(rows.step())) {
        if (rows.type(0) != SourceQuery::Type::Text)
            return failure(rows.type_error(0));
        auto const name = TRY(rows.lossy_text(0));
        switch (rows.type(1)) {
            case SourceQuery::Type::Null:
                return failure("Source entry " + name + " has no text");
            case SourceQuery::Type::Integer:
            case SourceQuery::Type::Real:
                return failure("Source entry " + name + " has an invalid text value");
            case SourceQuery::Type::Blob:
                return failure(locked_text);
            case SourceQuery::Type::Text:
                break;
        }
        // Text that is not UTF-8 is kept with replacement characters and a warning, as
        // Bible rows are; it must never stop the import abnormally.
        auto const bytes = rows.bytes(1);
        std::string text = to_valid_utf8(bytes);
        if (text != bytes)
            warn(content, "Source character decoding warning in entry " + name +
                              ": invalid byte sequence retained as replacement character");
        ModuleEntry entry;
        entry.key = name;
        entry.sort_key = unicode_lowercase(name);
        entry.markup = esword_text_with_notes(text);
        content.entries.push_back(std::move(entry));
        pairs.emplace_back(name, std::move(text));
    }
    if (as_bible) {
        if (!topics)
            return failure("--as-bible applies only to scripture topics");
        if (unicode_lowercase(content.metadata.title).find("jubilees") != std::string::npos)
            return build_jubilees_bible(content, pairs);
        content.metadata.kind = "book";
    }
    return {};
}

}  // namespace

Result<void> import_esword(std::filesystem::path const& path, ModuleContent& content,
                           bool as_bible) {
    auto database = TRY(SourceDatabase::open(path, SourceDatabase::LockTest::None));
    std::vector<std::string> tables;
    {
        auto names = TRY(database.query("SELECT name FROM sqlite_master WHERE type='table'"));
        while (TRY(names.step()))
            tables.push_back(TRY(names.lossy_text(0)));
    }
    if (has_table(tables, "sqliteplus_license"))
        return failure(locked_text);
    if (has_table_any_case(tables, "details"))
        TRY(read_details(database, content));
    TRY(apply_title_rules(database, content, tables));
    content.metadata.source += " (e-Sword)";
    content.metadata.language = "en";

    if (TRY(import_esword_readings(database, content, tables)))
        return {};
    if (has_table(tables, "Bible"))
        return import_bible(database, content);
    if (has_table(tables, "Topics"))
        return import_topics(database, content, true, as_bible);
    if (has_table(tables, "Dictionary"))
        return import_topics(database, content, false, as_bible);
    // A lexicon is a readable kind that is not imported; nothing about it is locked.
    auto const extension = ascii_lowercase(path.extension().string());
    if (has_table_any_case(tables, "Lexicon") || extension == ".lexi" || extension == ".lexx")
        return failure("e-Sword lexicons are not imported");
    return failure(
        "Unsupported e-Sword content kind (no supported text table); file was not "
        "unlocked");
}

}  // namespace tamsel::import
