/*
 * Adds books to a module being written without listing a code twice, and turns a verse row into
 * its JSON record.
 */
#include "engine/library/module_content.h"

namespace tamsel {

// The list order is the module's book order, so the first call for a code fixes its place as well
// as its name.
void ModuleContent::add_book(std::string code, std::string name) {
    for (auto const& [listed, listed_name] : books) {
        if (listed == code)
            return;
    }
    books.emplace_back(std::move(code), std::move(name));
}

// chapter_reply writes this same record directly as text, so keys and their order must stay equal
// in both.
json::Ordered ChapterVerse::to_json() const {
    json::Ordered value = json::Ordered::object();
    value["reference"] = reference.to_ordered();
    value["end_verse"] = end_verse;
    value["markup"] = markup;
    value["paragraph"] = paragraph;
    json::Ordered note_list = json::Ordered::array();
    for (auto const& note : notes) {
        json::Ordered item = json::Ordered::object();
        item["marker"] = note.marker;
        item["kind"] = note.kind;
        item["markup"] = note.markup;
        note_list.push_back(std::move(item));
    }
    value["notes"] = std::move(note_list);
    value["headings"] = headings;
    return value;
}

}  // namespace tamsel
