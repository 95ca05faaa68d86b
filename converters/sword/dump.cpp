/*
 * Builds the JSON text by hand in one string buffer, using helpers that each append a key or a
 * complete value at its end. The dump fills the buffer with the configuration, then adds one entry
 * at a time and hands the buffer to the output after each. The helpers for keys and values write
 * no comma around themselves, so the caller places the commas between members and items.
 */
#include "converters/sword/dump.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tamsel::sword {
namespace {

// Leaves the comma before the key to the caller, who must write exactly one value next.
void append_key(std::string& out, std::string_view key) {
    json::append_string(out, key);
    out += ':';
}

// An array of items, each written by `append_item`.
template <typename Item, typename Append>
void append_array(std::string& out, std::vector<Item> const& items, Append append_item) {
    out += '[';
    for (std::size_t index = 0; index < items.size(); ++index) {
        // The comma goes before each item but the first, so an empty list gives "[]" and no comma
        // trails.
        if (index > 0)
            out += ',';
        append_item(out, items[index]);
    }
    out += ']';
}

void append_strings(std::string& out, std::vector<std::string> const& texts) {
    append_array(out, texts, json::append_string);
}

// Declared ahead because the two functions call each other: a variant holds a whole reading of its
// own. The recursion ends because a variant's text is read at the nested level, which finds no
// variants.
void append_reading_members(std::string& out, MarkupReading const& reading);

void append_reading(std::string& out, MarkupReading const& reading) {
    out += '{';
    append_reading_members(out, reading);
    out += '}';
}

// The reading's members in their fixed order, written into an enclosing object.
void append_reading_members(std::string& out, MarkupReading const& reading) {
    append_key(out, "plain_text");
    json::append_string(out, reading.plain_text);
    out += ',';
    append_key(out, "strongs");
    append_strings(out, reading.strongs);
    out += ',';
    append_key(out, "footnotes");
    append_strings(out, reading.footnotes);
    out += ',';
    append_key(out, "morphology");
    append_strings(out, reading.morphology);
    out += ',';
    append_key(out, "headings");
    append_strings(out, reading.headings);
    out += ',';
    append_key(out, "red_letter");
    append_strings(out, reading.red_letter);
    out += ',';
    append_key(out, "words");
    append_array(out, reading.words, [](std::string& out, ReadingWord const& word) {
        out += '{';
        append_key(out, "text");
        json::append_string(out, word.text);
        out += ',';
        append_key(out, "strongs");
        append_strings(out, word.strongs);
        out += ',';
        append_key(out, "morphology");
        append_strings(out, word.morphology);
        out += '}';
    });
    out += ',';
    append_key(out, "variants");
    append_array(out, reading.variants, [](std::string& out, ReadingVariant const& variant) {
        out += '{';
        append_key(out, "subtype");
        json::append_string(out, variant.subtype);
        out += ',';
        append_key(out, "raw_markup");
        json::append_string(out, variant.raw_markup);
        out += ',';
        append_key(out, "reading");
        append_reading(out, variant.reading);
        out += '}';
    });
    out += ',';
    append_key(out, "sanitized");
    json::append_string(out, reading.sanitized);
}

void append_entry(std::string& out, SwordEntry const& entry) {
    out += '{';
    append_key(out, "reference");
    json::append_string(out, entry.reference);
    out += ',';
    append_key(out, "raw_markup");
    json::append_string(out, entry.raw_markup);
    out += ',';
    // These members go straight into the entry's object, so none of them may share a name with the
    // entry's own members.
    append_reading_members(out, entry.reading);
    out += ',';
    append_key(out, "kind");
    json::append_string(out, entry.kind);
    out += ',';
    append_key(out, "source_location");
    json::append_string(out, entry.source_location);
    out += '}';
}

// Clears the piece only once the output has taken it; on failure TRY returns the error first.
Result<void> flush_piece(DumpOutput const& out, std::string& piece) {
    TRY(out(piece));
    piece.clear();
    return {};
}

}  // namespace

Result<void> write_dump(DumpOutput const& out, SwordModule const& module) {
    std::string piece = "{";
    append_key(piece, "metadata");
    piece += '{';
    append_key(piece, "name");
    json::append_string(piece, module.name);
    piece += ',';
    append_key(piece, "fields");
    piece += '{';
    bool first = true;
    for (auto const& [key, values] : module.fields) {
        if (!first)
            piece += ',';
        first = false;
        append_key(piece, key);
        append_strings(piece, values);
    }
    piece += "}},";
    append_key(piece, "entries");
    piece += '[';
    for (std::size_t index = 0; index < module.entries.size(); ++index) {
        if (index > 0)
            piece += ',';
        append_entry(piece, module.entries[index]);
        // The first piece carries the configuration together with entry 0, and later entries start
        // with their comma. With two entries the output is called three times, the last time with
        // "]}"; with no entries it gets the whole document in one call.
        TRY(flush_piece(out, piece));
    }
    piece += "]}";
    return flush_piece(out, piece);
}

}  // namespace tamsel::sword
