#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "engine/reference/verse_ref.h"

namespace tamsel::sqlite {
class Statement;
}

namespace tamsel::notes {

// The kinds of personal items, as stored.
inline constexpr std::string_view item_kinds[] = {"study",   "topic",    "label",
                                                  "journal", "bookmark", "highlight"};

// One personal item: a study note on a passage, a topic note, a journal entry, a bookmark, a
// highlighted verse or a highlight label. The notes database keeps it as JSON text.
//
// Three JSON forms exist: the body (every member, compact, in the order below), the summary
// (the body without `html` and `document`, made by the database) and the value handed to the
// page (the same members; their order means nothing there). All three are read by the same
// rules and written by `append_body`.
struct Item {
    std::string id;    // a UUID text, stored exactly as written; never changes
    std::string kind;  // one of item_kinds; never changes once saved
    std::string title;
    std::string folder;  // groups topic notes
    std::string scheme;  // the numbering `passage` is counted in; never changes once saved
    std::optional<VerseRef> passage;  // never changes once saved
    json::Value document;             // the editor's document; null when read from a summary
    std::string html;                 // the same content as HTML, cleaned on every save
    std::string color;                // "#" and six hex digits, as the page writes it
    std::string label;                // a highlight's label item id, else empty
    std::uint64_t changed = 0;        // milliseconds since 1970 of the last save
    std::uint64_t revision = 0;       // number of saves; 0 until the first
    bool deleted = false;             // deleted items stay stored

    // A fresh item of `kind` with a new random id, as the page starts one.
    static Item new_item(std::string kind);

    // Reads one stored body or summary. Only white space may follow the object.
    static Result<Item> from_text(std::string_view text);
    // The same into `item`, reusing the room of its texts; for reading many rows.
    static Result<void> read_text(std::string_view text, Item& item);
    // Reads an item handed in by the page. Required: id, kind, title, folder, scheme, color,
    // label (texts), changed, revision (u64) and deleted. Optional: passage (null when
    // missing), document (null when missing) and html (empty when missing). Other members
    // are dropped. Errors: "missing field `kind`", "duplicate field `id`", the type errors
    // of the JSON readers, "invalid type: ..., expected struct Item" for a non-object.
    static Result<Item> from_value(json::Value value);
    // Every row of a one-column query of bodies or summaries, in row order; the first row
    // that fails (the database or the reader) fails the whole reading. `expected_rows` only
    // reserves room.
    static Result<std::vector<Item>> from_rows(sqlite::Statement& statement,
                                               std::size_t expected_rows = 0);

    // The body: compact JSON, members in declaration order. `document_text` is the
    // document's compact text when the caller has made it already.
    std::string to_body() const;
    std::string to_body(std::string_view document_text) const;
    void append_body(std::string& out) const;
    void append_body(std::string& out, std::string_view document_text) const;
};

// A text as a JSON string, escaped as json::append_string escapes it.
void append_json_text(std::string& out, std::string_view text);

// A verse as the compact JSON object {book, chapter, verse, part}, as VerseRef::to_json
// writes it, without building a JSON value first.
void append_verse(std::string& out, VerseRef const& verse);

}  // namespace tamsel::notes
