// theWord modules: Bibles as text files of one line per verse in a fixed order followed by
// information lines, and commentaries and dictionaries as databases.
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include <map>

#include "base/text.h"
#include "engine/import/readers.h"
#include "engine/import/rich_source.h"
#include "engine/import/source_database.h"
#include "engine/import/source_text.h"
#include "engine/markup/html_to_markup.h"
#include "engine/markup/markup_to_text.h"
#include "engine/reference/books.h"
#include "engine/versification/versification.h"

namespace tamsel::import {

namespace {

constexpr char const* locked_text = "Locked, not opened";
// The largest decoded entry that is accepted; decoding stops one byte past it.
constexpr std::size_t max_entry_bytes = 16'000'000;

std::string unicode_lowercase(std::string_view text) {
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    return lower;
}

bool is_set(std::string_view value) {
    return !value.empty() && value != "0";
}

std::string_view skip_leading_white_space(std::string_view text) {
    while (!text.empty()) {
        auto const character = decode_utf8(text, 0);
        if (!character || !is_white_space(character->code_point))
            break;
        text.remove_prefix(character->length);
    }
    return text;
}

// The verses of a text module in their order: book, chapter and last verse of each chapter.
struct ChapterLines {
    std::string book;
    std::uint32_t chapter;
    std::uint32_t verses;
};

Result<std::vector<ChapterLines>> text_layout(std::string_view extension) {
    auto const scheme = TRY(Versification::resolve("eng"));
    std::size_t first = 0, last = 66;
    if (extension == "ot")
        last = 39;
    else if (extension == "nt")
        first = 39;
    std::vector<ChapterLines> layout;
    for (std::size_t position = first; position < last; ++position) {
        std::string const code(book_table()[position].code);
        for (std::uint32_t chapter = 1;; ++chapter) {
            auto const found = scheme->last_verses().find({code, chapter});
            if (found == scheme->last_verses().end())
                break;
            std::uint32_t verses = found->second;
            // theWord files give these two chapters one line fewer than the scheme.
            if ((code == "3JN" && chapter == 1) || (code == "REV" && chapter == 12))
                verses -= 1;
            layout.push_back({code, chapter, verses});
        }
    }
    return layout;
}

Result<void> import_text_module(std::filesystem::path const& path, std::string_view extension,
                                ModuleContent& content) {
    auto file = TRY(SourceFile::open(path));
    auto const layout = TRY(text_layout(extension));
    std::size_t const before = content.verses.size();
    for (auto const& chapter : layout) {
        for (std::uint32_t number = 1; number <= chapter.verses; ++number) {
            auto line = TRY(next_source_line(file));
            if (!line)
                return failure("Incomplete theWord Bible: missing verse lines");
            auto const text = strip_byte_order_marks(*line);
            if (text.starts_with("encryption="))
                return failure(locked_text);
            if (text.empty())
                continue;
            content.add_book(chapter.book, book_name(chapter.book));
            ChapterVerse verse;
            verse.reference = VerseRef(chapter.book, chapter.chapter, number);
            verse.end_verse = number;
            verse.markup = theword_tags_to_markup(text);
            content.verses.push_back(std::move(verse));
        }
    }
    std::string pending;
    while (auto line = TRY(next_source_line(file))) {
        auto const start = skip_leading_white_space(*line);
        if (start.empty() || start.starts_with('#'))
            continue;
        if (line->ends_with('\\')) {
            pending += line->substr(0, line->size() - 1);
            pending += '\n';
            continue;
        }
        pending += *line;
        auto const equals = pending.find('=');
        if (equals == std::string::npos)
            return failure("Invalid theWord information line");
        auto const key = ascii_lowercase(trim(std::string_view(pending).substr(0, equals)));
        std::string const value = pending.substr(equals + 1);
        if (key == "description")
            content.metadata.title = value;
        else if (key == "short.title")
            content.metadata.short_name = value;
        else if (key == "lang")
            content.metadata.language = value;
        else if (key == "about" || key == "copyright")
            content.metadata.licence = value;
        else if (key == "encryption" && is_set(trim(value)))
            return failure(locked_text);
        pending.clear();
    }
    if (!pending.empty())
        return failure("Unfinished theWord information line");
    if (content.verses.size() == before)
        return failure("No verses in theWord Bible");
    content.metadata.source += " (theWord)";
    return {};
}

Result<std::string> inflate_entry(std::string_view bytes) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return failure(Error("Could not read compressed theWord entry", {"zlib did not start"}));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buffer[32768];
    int code = Z_OK;
    while (code != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        code = inflate(&stream, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END) {
            std::string const reason = stream.msg            ? stream.msg
                                       : code == Z_BUF_ERROR ? "unexpected end of stream"
                                                             : "corrupt stream";
            inflateEnd(&stream);
            return failure(Error("Could not read compressed theWord entry", {reason}));
        }
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (out.size() > max_entry_bytes) {
            inflateEnd(&stream);
            return failure("theWord entry is too large");
        }
    }
    inflateEnd(&stream);
    return out;
}

Result<std::string> theword_entry_markup(bool compressed, SourceQuery const& row, int column) {
    if (column < 0 || column >= row.column_count())
        return failure("Invalid column index: " + std::to_string(column));
    auto const type = row.type(column);
    if (type != SourceQuery::Type::Text && type != SourceQuery::Type::Blob)
        return failure(row.type_error(column));
    std::string text = row.bytes(column);
    if (compressed)
        text = TRY(inflate_entry(text));
    if (!is_valid_utf8(text)) {
        auto const fault = require_unicode_text(text).error();
        return failure(Error("theWord entry is not Unicode text", fault.causes()));
    }
    if (skip_leading_white_space(text).starts_with("{\\rtf"))
        return rich_text_with_notes(text);
    return html_to_markup(text);
}

Result<void> import_database_module(std::filesystem::path const& path, ModuleContent& content) {
    auto database = TRY(SourceDatabase::open(path));
    std::map<std::string, std::string> settings;
    {
        auto rows = TRY(database.query("SELECT name, CAST(value AS TEXT) FROM config"));
        while (TRY(rows.step())) {
            if (rows.type(0) != SourceQuery::Type::Text)
                return failure(rows.type_error(0));
            if (rows.type(1) != SourceQuery::Type::Text)
                return failure(rows.type_error(1));
            settings[ascii_lowercase(TRY(rows.lossy_text(0)))] = TRY(rows.lossy_text(1));
        }
    }
    auto setting = [&](std::string const& name) {
        auto const found = settings.find(name);
        return found == settings.end() ? std::string() : found->second;
    };
    if (is_set(setting("secure")) || is_set(setting("encryption")))
        return failure(locked_text);
    bool const compressed = is_set(setting("compressed"));
    if (auto title = setting("title"); !title.empty())
        content.metadata.title = title;
    if (auto abbrev = setting("abbrev"); !abbrev.empty())
        content.metadata.short_name = abbrev;
    if (auto lang = setting("lang"); !lang.empty())
        content.metadata.language = lang;
    if (auto about = setting("about"); !about.empty())
        content.metadata.licence = TRY(markup_to_text(rich_source_to_markup(about).markup));

    if (!TRY(database.table_columns("bible_refs")).empty()) {
        content.metadata.kind = "commentary";
        auto rows =
            TRY(database.query("SELECT bi,ci,fvi,tvi,data FROM bible_refs b JOIN content c "
                               "ON b.topic_id=c.topic_id ORDER BY b.topic_id"));
        while (TRY(rows.step())) {
            auto const code = TRY(book_code_for_number(TRY(rows.unsigned_integer(0))));
            auto const chapter = TRY(rows.u32(1));
            auto const from = TRY(rows.u32(2));
            auto const to = TRY(rows.u32(3));
            if (to < from)
                return failure("Reversed theWord commentary range");
            content.commentary.push_back({VerseRef(code, chapter, from),
                                          VerseRef(code, chapter, to),
                                          TRY(theword_entry_markup(compressed, rows, 4))});
        }
    } else {
        content.metadata.kind = "dictionary";
        auto rows =
            TRY(database.query("SELECT subject,data FROM topics t JOIN content c ON "
                               "t.id=c.topic_id ORDER BY rel_order,t.id"));
        while (TRY(rows.step())) {
            ModuleEntry entry;
            entry.key = TRY(rows.source_text_column(0));
            entry.sort_key = unicode_lowercase(entry.key);
            entry.markup = TRY(theword_entry_markup(compressed, rows, 1));
            content.entries.push_back(std::move(entry));
        }
    }
    if (content.entries.empty() && content.commentary.empty())
        return failure("No reading entries in theWord module");
    content.metadata.source += " (theWord)";
    return {};
}

}  // namespace

Result<void> import_theword(std::filesystem::path const& path, ModuleContent& content) {
    std::string const name = path.filename().native();
    auto const dot = name.rfind('.');
    std::string const extension = dot == std::string::npos || dot == 0
                                      ? std::string()
                                      : ascii_lowercase(name.substr(dot + 1));
    if (extension == "twm")
        return import_database_module(path, content);
    return import_text_module(path, extension, content);
}

}  // namespace tamsel::import
