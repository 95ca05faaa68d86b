/*
 * Turns three kinds of e-Sword database into library content, choosing the kind by the tables
 * present. The importer at the end runs one reader, which sets the metadata kind, walks its rows
 * in query order and appends to the shared ModuleContent. Maps and harmonies also append a
 * resource under the same key as its entry. A reader stops at the first row that fails, and what
 * it appended before that stays in the content.
 */
#include "engine/import/esword_readings.h"

#include <cstdio>

#include "base/base64.h"
#include "base/text.h"
#include "engine/import/esword_text.h"

namespace tamsel::import {

namespace {

// Devotional dates: February counts 29 days in every year.
constexpr std::uint32_t month_lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::size_t max_picture_bytes = 20'000'000;
constexpr std::string_view key_separator = " \xC2\xB7 ";  // a blank, a middle dot, a blank

// SQLite also ignores ASCII case in table names, so the queries below work with any spelling
// accepted here.
bool has_table(std::vector<std::string> const& tables, std::string_view name) {
    for (auto const& table : tables) {
        if (equals_ignoring_ascii_case(table, name))
            return true;
    }
    return false;
}

void push_reading_entry(ModuleContent& content, std::string key, std::string markup) {
    char sort_key[16];
    // The count is taken before the push and padded to nine digits, so that text order equals
    // insertion order: the first entry gets 000000000, the twelfth 000000011.
    std::snprintf(sort_key, sizeof sort_key, "%09zu", content.entries.size());
    content.entries.push_back({std::move(key), sort_key, "", std::move(markup)});
}

Result<void> read_devotional(SourceDatabase& database, ModuleContent& content) {
    content.metadata.kind = "devotional";
    auto rows = TRY(database.query("SELECT Month,Day,Devotion FROM Devotional ORDER BY Month,Day"));
    while (TRY(rows.step())) {
        auto const month = TRY(rows.unsigned_integer(0));
        auto const day = TRY(rows.u32(1));
        // The month is tested first because it indexes the table: 2 reads element 1, so day 29
        // passes and day 30 fails the import.
        if (month < 1 || month > 12 || day < 1 || day > month_lengths[month - 1])
            return failure("Invalid devotional date");
        // Room for any two numbers, although the check above leaves two digits each.
        char key[24];
        std::snprintf(key, sizeof key, "%02u-%02u", static_cast<unsigned>(month), day);
        push_reading_entry(content, key, esword_text_with_notes(TRY(rows.source_text_column(2))));
    }
    return {};
}

Result<void> read_maps(SourceDatabase& database, ModuleContent& content) {
    content.metadata.kind = "map";
    auto rows = TRY(database.query("SELECT Title,Details,Picture FROM Graphics ORDER BY rowid"));
    while (TRY(rows.step())) {
        auto const title = TRY(rows.source_text_column(0));
        std::string const markup = rows.type(1) == SourceQuery::Type::Null
                                       ? std::string()
                                       : esword_text_with_notes(TRY(rows.source_text_column(1)));
        // Details may be null and then gives empty markup, but a row without a picture blob fails
        // the whole import.
        if (rows.type(2) != SourceQuery::Type::Blob)
            return failure(rows.type_error(2));
        // The running number keeps maps with equal titles apart: the third map's key starts with 3
        // whatever its title.
        auto const key =
            std::to_string(content.resources.size() + 1) + std::string(key_separator) + title;
        Resource resource{key, title, markup, TRY(map_picture_data_uri(rows.bytes(2))), {}};
        // Validation comes before both pushes, so a refused map adds neither an entry nor a
        // resource.
        TRY(resource.validate());
        push_reading_entry(content, key, markup);
        content.resources.push_back(std::move(resource));
    }
    return {};
}

Result<void> read_harmony(SourceDatabase& database, ModuleContent& content) {
    content.metadata.kind = "harmony";
    auto sections = TRY(database.query("SELECT ID,Title FROM Sections ORDER BY ID"));
    while (TRY(sections.step())) {
        auto const id = TRY(sections.integer(0));
        auto const title = TRY(sections.source_text_column(1));
        auto parts =
            TRY(database.query("SELECT Reference FROM Parts WHERE Section=? ORDER BY Part"));
        // Each section runs its own query, with its ID bound to the placeholder; the references
        // become passages in Part order.
        TRY(parts.bind_int64(1, id));
        std::vector<std::string> passages;
        while (TRY(parts.step())) {
            if (parts.type(0) != SourceQuery::Type::Text)
                return failure(parts.type_error(0));
            passages.push_back(TRY(parts.lossy_text(0)));
        }
        // Unlike a map, a harmony section is numbered by its database ID, so gaps in the IDs show
        // in the keys.
        auto const key = std::to_string(id) + std::string(key_separator) + title;
        Resource resource{key, title, "", std::nullopt, std::move(passages)};
        TRY(resource.validate());
        // The entry has no markup; the passages are held by the resource alone.
        push_reading_entry(content, key, "");
        content.resources.push_back(std::move(resource));
    }
    return {};
}

}  // namespace

Result<std::string> map_picture_data_uri(std::string_view bytes) {
    if (bytes.size() > max_picture_bytes)
        return failure("Map picture is too large");
    std::string_view type;
    // Only the leading signature is examined, so a damaged picture with a good signature still
    // passes.
    if (bytes.size() >= 8 && bytes.starts_with("\x89PNG\r\n\x1A\n"))
        type = "image/png";
    else if (bytes.size() < 3)
        return failure("Unsupported map picture format");
    else if (bytes.starts_with("\xFF\xD8\xFF"))
        type = "image/jpeg";
    else if (bytes.size() >= 6 && (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")))
        type = "image/gif";
    else
        return failure("Unsupported map picture format");
    return "data:" + std::string(type) + ";base64," + encode_base64(bytes);
}

Result<bool> import_esword_readings(SourceDatabase& database, ModuleContent& content,
                                    std::vector<std::string> const& tables) {
    // The order matters when a file has several of these tables: Devotional wins over Graphics,
    // and Graphics over a harmony. Sections without Parts matches nothing.
    if (has_table(tables, "devotional"))
        TRY(read_devotional(database, content));
    else if (has_table(tables, "graphics"))
        TRY(read_maps(database, content));
    else if (has_table(tables, "sections") && has_table(tables, "parts"))
        TRY(read_harmony(database, content));
    else
        return false;
    // A matching table without rows is a failure, which keeps false for files where no reader ran.
    if (content.entries.empty())
        return failure("No reading entries in source");
    return true;
}

}  // namespace tamsel::import
