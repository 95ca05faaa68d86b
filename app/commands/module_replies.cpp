/*
 * Builds reply text by two routes. A chapter and a mapped passage are appended piece by piece to
 * one string, with punctuation and member names as literals, while the catalogue and a lexicon
 * text go through a JSON value and `to_compact`. On the first route texts go in through
 * `append_string`, which quotes and escapes them, so they can't break the literals around them.
 */
#include "app/commands/module_replies.h"

#include "base/json.h"

namespace tamsel::commands {

std::string chapter_reply(std::vector<ChapterVerse> const& verses) {
    std::string out = "[";
    for (auto const& verse : verses) {
        // The opening bracket alone has size 1, so anything longer means a verse was written and a
        // comma is due. No verses give "[]".
        if (out.size() > 1)
            out += ',';
        out += R"({"reference":{"book":)";
        json::append_string(out, verse.reference.book);
        out += R"(,"chapter":)" + std::to_string(verse.reference.chapter);
        out += R"(,"verse":)" + std::to_string(verse.reference.verse);
        out += R"(,"part":)";
        json::append_string(out, verse.reference.part);
        out += R"(},"end_verse":)" + std::to_string(verse.end_verse);
        out += R"(,"markup":)";
        json::append_string(out, verse.markup);
        // Both branches also open the notes array, so a verse without notes still gets an empty
        // one.
        out +=
            verse.paragraph ? R"(,"paragraph":true,"notes":[)" : R"(,"paragraph":false,"notes":[)";
        for (std::size_t index = 0; index < verse.notes.size(); ++index) {
            auto const& note = verse.notes[index];
            // The comma between notes is part of the literal: the first note, at index 0, goes
            // without it.
            out += index ? R"(,{"marker":)" : R"({"marker":)";
            json::append_string(out, note.marker);
            out += R"(,"kind":)";
            json::append_string(out, note.kind);
            out += R"(,"markup":)";
            json::append_string(out, note.markup);
            out += '}';
        }
        out += R"(],"headings":[)";
        for (std::size_t index = 0; index < verse.headings.size(); ++index) {
            if (index)
                out += ',';
            json::append_string(out, verse.headings[index]);
        }
        out += "]}";
    }
    out += ']';
    return out;
}

std::string map_reference_reply(MappedPassage const& passage) {
    std::string reply = "{\"references\":[";
    for (std::size_t index = 0; index < passage.references.size(); ++index) {
        if (index > 0)
            reply += ',';
        passage.references[index].to_json(reply);
    }
    reply += "],\"message\":";
    // A message that is present but empty is written as "", which stays distinct from null.
    if (passage.message)
        json::append_string(reply, *passage.message);
    else
        reply += "null";
    reply += '}';
    return reply;
}

std::string module_catalog_reply(ModuleCatalog const& catalog) {
    return json::to_compact(catalog.to_json());
}

std::string strong_entry_reply(std::string const& text) {
    return json::to_compact(json::Value(text));
}

}  // namespace tamsel::commands
