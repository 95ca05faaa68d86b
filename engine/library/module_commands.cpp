#include "engine/library/module_commands.h"

#include "engine/foundation/json.h"
#include "engine/library/modules.h"
#include "engine/library/strong_lookup.h"
#include "engine/library/update_flag.h"

namespace tamsel {

namespace {

// The reply text of a failure, with its causes or without.
Error with_causes(Error const& error) {
    return Error(error.render());
}
Error message_alone(Error const& error) {
    return Error(error.message());
}

}  // namespace

Result<std::string> read_chapter_command(Guarded<Modules>& modules, std::string_view key,
                                         std::string_view book, std::uint32_t chapter) {
    auto verses =
        modules.with_lock([&](Modules& state) { return state.chapter(key, book, chapter); });
    if (!verses)
        return failure(with_causes(verses.error()));
    json::Ordered reply = json::Ordered::array();
    for (auto const& verse : *verses)
        reply.push_back(verse.to_json());
    return json::to_compact(reply);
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
    return json::to_compact(json::Value(*text));
}

std::vector<std::string> hidden_books_after(std::vector<std::string> hidden_books,
                                            std::string_view id, bool visible) {
    std::erase(hidden_books, id);
    if (!visible)
        hidden_books.emplace_back(id);
    return hidden_books;
}

Result<void> apply_hidden_builtins(Guarded<Modules>& modules,
                                   std::vector<std::string> hidden_books) {
    return modules.with_lock(
        [&](Modules& state) { state.set_hidden_builtins(std::move(hidden_books)); });
}

}  // namespace tamsel
