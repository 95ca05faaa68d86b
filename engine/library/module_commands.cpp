/*
 * Carries out the module commands on the shared Modules and turns each result into reply text. The
 * work runs in a callback given to with_lock and the result is formatted after that call returns,
 * so building a long reply does not hold the lock. Command errors are flattened into a single
 * message on the way out. Switching a built-in book's visibility takes two steps:
 * hidden_books_after works out the new list without touching Modules, and apply_hidden_builtins
 * hands it over.
 */
#include "engine/library/module_commands.h"

#include <cstdio>

#include "base/json.h"
#include "base/text.h"
#include "engine/library/modules.h"
#include "engine/library/strong_lookup.h"
#include "engine/library/update_flag.h"

namespace tamsel {

namespace {

// The reply text of a failure, with its causes or without.
Error with_causes(Error const& error) {
    // The rendered text becomes the message of a new error, so a caller that sends message() alone
    // still shows the causes.
    return Error(error.render());
}
Error message_alone(Error const& error) {
    return Error(error.message());
}


}  // namespace

// The member names and their order repeat ChapterVerse::to_json by hand, so a field added or moved
// there must be changed here too. Strings go through json::append_string, which also supplies the
// quotes, as the literals around them hold none.
std::string chapter_reply(std::vector<ChapterVerse> const& verses) {
    std::string out = "[";
    for (auto const& verse : verses) {
        // Before the first verse the text is only the opening bracket, so a size above 1 means
        // that a comma is due. No verses give [].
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
        // Both literals also open the notes array, which the "headings" literal closes after the
        // loop.
        out +=
            verse.paragraph ? R"(,"paragraph":true,"notes":[)" : R"(,"paragraph":false,"notes":[)";
        for (std::size_t index = 0; index < verse.notes.size(); ++index) {
            auto const& note = verse.notes[index];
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

Result<std::string> read_chapter_command(Guarded<Modules>& modules, std::string_view key,
                                         std::string_view book, std::uint32_t chapter) {
    auto verses =
        modules.with_lock([&](Modules& state) { return state.chapter(key, book, chapter); });
    if (!verses)
        return failure(with_causes(verses.error()));
    return chapter_reply(*verses);
}

Result<std::string> map_reference_command(Guarded<Modules>& modules, std::string_view from,
                                          std::string_view to, VerseRef const& reference) {
    auto passage =
        modules.with_lock([&](Modules& state) { return state.map_passage(from, to, reference); });
    if (!passage)
        return failure(message_alone(passage.error()));
    return map_reference_reply(*passage);
}

Result<std::string> module_catalog_command(Guarded<Modules>& modules) {
    auto catalog = modules.with_lock([](Modules& state) { return state.snapshot(); });
    if (!catalog)
        return failure(message_alone(catalog.error()));
    return json::to_compact(catalog->to_json());
}

Result<std::string> rescan_modules_command(Guarded<Modules>& modules) {
    // Tested before the lock is requested, so a rescan during an installation does not wait for
    // it. The reply equals that of a finished refresh, so the caller cannot tell the two apart.
    if (update_installing())
        return std::string(null_reply);
    auto refreshed = modules.with_lock([](Modules& state) { state.rescan(); });
    if (!refreshed)
        return failure(message_alone(refreshed.error()));
    return std::string(null_reply);
}

Result<std::string> strong_entry_command(Guarded<Modules>& modules, std::string_view number) {
    auto text = modules.with_lock([&](Modules& state) { return lookup_lexicon(state, number); });
    if (!text)
        return failure(message_alone(text.error()));
    // Made a JSON value first so that quotes and line breaks in the text come out escaped.
    return json::to_compact(json::Value(*text));
}

// Works on its own copy of the list. With [b, a], hiding b gives [a, b] and showing b gives [a];
// showing an id that is not listed changes nothing.
std::vector<std::string> hidden_books_after(std::vector<std::string> hidden_books,
                                            std::string_view id, bool visible) {
    std::erase(hidden_books, id);
    if (!visible)
        hidden_books.emplace_back(id);
    return hidden_books;
}

// The list is moved out inside the callback, which therefore must run only once.
Result<void> apply_hidden_builtins(Guarded<Modules>& modules,
                                   std::vector<std::string> hidden_books) {
    return modules.with_lock(
        [&](Modules& state) { state.set_hidden_builtins(std::move(hidden_books)); });
}

}  // namespace tamsel
