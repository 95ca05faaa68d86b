/*
 * Turns a personal item into JSON text and back. Reading tries the quick reader of stored text
 * first; when that declines, the text is parsed whole and its members are taken one by one from
 * the JSON value, and this slower path words the errors. Writing appends straight to one string,
 * without building a JSON value for the item itself. Both directions look names up in member_names
 * by their Member index, so the table and the enum must keep the same order.
 */
#include "engine/notes/item.h"

#include <array>

#include "engine/library/sqlite.h"
#include "engine/notes/item_members.h"
#include "engine/notes/item_reader.h"
#include "engine/notes/note_uuid.h"

namespace tamsel::notes {

namespace {

using namespace item_members;

std::optional<Member> member_of(std::string_view name) {
    for (std::size_t index = 0; index < member_names.size(); ++index) {
        if (member_names[index] == name)
            return static_cast<Member>(index);
    }
    return std::nullopt;
}

// TRY leaves at the first value that cannot be read, with earlier members already set. from_value
// reads into a local item, so a half-read one is never returned.
Result<void> read_member(Item& item, Member member, json::Value&& value) {
    switch (member) {
        case Id:
            item.id = TRY(json::read_string(value));
            break;
        case Kind:
            item.kind = TRY(json::read_string(value));
            break;
        case Title:
            item.title = TRY(json::read_string(value));
            break;
        case Folder:
            item.folder = TRY(json::read_string(value));
            break;
        case Scheme:
            item.scheme = TRY(json::read_string(value));
            break;
        case Passage:
            if (value.is_null())
                item.passage.reset();
            else
                item.passage = TRY(VerseRef::from_value(std::move(value)));
            break;
        case Document:
            item.document = std::move(value);
            break;
        case Html:
            item.html = TRY(json::read_string(value));
            break;
        case Color:
            item.color = TRY(json::read_string(value));
            break;
        case Label:
            item.label = TRY(json::read_string(value));
            break;
        case Changed:
            item.changed = TRY(json::read_u64(value));
            break;
        case Revision:
            item.revision = TRY(json::read_u64(value));
            break;
        case Deleted:
            item.deleted = TRY(json::read_bool(value));
            break;
        case MemberCount:
            break;
    }
    return {};
}

// Every member but Id puts its comma in front, so Id has to be written first, directly after the
// opening brace. The names go out unescaped and must stay free of characters that need an escape.
void append_member_name(std::string& out, Member member) {
    if (member != Id)
        out.push_back(',');
    out.push_back('"');
    out.append(member_names[member]);
    out.append("\":");
}

void append_text_member(std::string& out, Member member, std::string const& text) {
    append_member_name(out, member);
    append_json_text(out, text);
}

void append_number_member(std::string& out, Member member, std::uint64_t number) {
    append_member_name(out, member);
    out.append(std::to_string(number));
}

}  // namespace

void append_json_text(std::string& out, std::string_view text) {
    // Most texts of a note (ids, kinds, colours, schemes, many titles) are plain ASCII that
    // needs no escape: they are copied at once.
    for (unsigned char c : text) {
        // The scan writes nothing to out, so when a character that needs care turns up late, as
        // the quote in ab"c, append_string starts from a clean place.
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
            json::append_string(out, text);
            return;
        }
    }
    out.push_back('"');
    out.append(text);
    out.push_back('"');
}

// The quick reader's read_passage accepts this member order only. Another order would still be
// valid JSON, but would send each item with a passage through the general reader.
void append_verse(std::string& out, VerseRef const& verse) {
    out.append("{\"book\":");
    append_json_text(out, verse.book);
    out.append(",\"chapter\":");
    out.append(std::to_string(verse.chapter));
    out.append(",\"verse\":");
    out.append(std::to_string(verse.verse));
    out.append(",\"part\":");
    append_json_text(out, verse.part);
    out.push_back('}');
}

Item Item::new_item(std::string kind) {
    Item item;
    item.id = random_uuid();
    item.kind = std::move(kind);
    item.scheme = "eng";
    json::Value paragraph = {{"type", "paragraph"}};
    // array() keeps content a list with the paragraph as its one element. The type "doc" is what
    // check_and_clean asks for when the item is saved.
    item.document = {{"type", "doc"}, {"content", json::Value::array({std::move(paragraph)})}};
    item.color = "#ffe08a";
    return item;
}

Result<Item> Item::from_text(std::string_view text) {
    if (auto stored = read_stored_item(text))
        return std::move(*stored);
    // Duplicated members are refused by the reader, at every level.
    return from_value(TRY(json::parse(text)));
}

Result<void> Item::read_text(std::string_view text, Item& item) {
    if (read_stored_item(text, item))
        return {};
    // The quick reader may have overwritten part of the item before it gave up; assigning a whole
    // new item removes such remains.
    item = TRY(from_value(TRY(json::parse(text))));
    return {};
}

Result<Item> Item::from_value(json::Value value) {
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), "struct Item"));
    Item item;
    std::array<bool, MemberCount> seen{};
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
        auto member = member_of(entry.key());
        if (!member)
            continue;
        seen[*member] = true;
        TRY(read_member(item, *member, std::move(entry.value())));
    }
    // Goes in enum order, so with both title and color missing the error names title, whatever the
    // order in the object.
    for (std::size_t index = 0; index < MemberCount; ++index) {
        auto const member = static_cast<Member>(index);
        if (!seen[index] && !is_optional(member))
            return failure(json::missing_field(member_names[index]));
    }
    return item;
}

Result<std::vector<Item>> Item::from_rows(sqlite::Statement& statement, std::size_t expected_rows) {
    std::vector<Item> items;
    items.reserve(expected_rows);
    while (TRY(statement.step())) {
        auto text = TRY(statement.text(0));
        auto item = from_text(text);
        if (!item) {
            // A row is still current when its text fails, so the query is ended before the error
            // is returned.
            statement.reset();
            return failure(std::move(item).error());
        }
        items.push_back(std::move(*item));
    }
    return items;
}

void Item::append_body(std::string& out) const {
    append_body(out, document.is_null() ? std::string("null") : json::to_compact(document));
}

// The document text goes in as it stands, so it has to be valid JSON by itself, such as the text
// check_and_clean returns.
void Item::append_body(std::string& out, std::string_view document_text) const {
    out.push_back('{');
    append_text_member(out, Id, id);
    append_text_member(out, Kind, kind);
    append_text_member(out, Title, title);
    append_text_member(out, Folder, folder);
    append_text_member(out, Scheme, scheme);
    append_member_name(out, Passage);
    if (passage)
        append_verse(out, *passage);
    else
        out.append("null");
    append_member_name(out, Document);
    out.append(document_text);
    append_text_member(out, Html, html);
    append_text_member(out, Color, color);
    append_text_member(out, Label, label);
    append_number_member(out, Changed, changed);
    append_number_member(out, Revision, revision);
    append_member_name(out, Deleted);
    out.append(deleted ? "true" : "false");
    out.push_back('}');
}

std::string Item::to_body() const {
    std::string out;
    // Only a first guess, with the HTML counted before escaping; the string still grows when
    // escapes or the document need more.
    out.reserve(256 + html.size());
    append_body(out);
    return out;
}

std::string Item::to_body(std::string_view document_text) const {
    std::string out;
    out.reserve(256 + html.size() + document_text.size());
    append_body(out, document_text);
    return out;
}

}  // namespace tamsel::notes
