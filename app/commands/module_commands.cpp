// The Scripture and module commands: each reads its arguments, locks the catalogue for one
// operation of the module store and answers its JSON.
#include "engine/library/module_commands.h"
#include "app/commands/handlers.h"
#include "engine/library/modules.h"
#include "engine/reference/parsed_reference.h"
#include "engine/versification/passage_mapping.h"

namespace tamsel::commands {

namespace {

Error message_alone(Error const& error) {
    return Error(error.message());
}

std::optional<PassageModule> passage_module(Modules& modules, std::string_view key) {
    auto const* entry = modules.listed(key);
    if (!entry)
        return std::nullopt;
    return PassageModule{.key = entry->module.key,
                         .versification = entry->module.metadata.versification};
}

}  // namespace

Answer read_chapter(Call& call) {
    auto arguments = call.arguments();
    auto key = TRY(arguments.text("key"));
    auto book = TRY(arguments.text("book"));
    auto chapter = TRY(arguments.u32("chapter"));
    return read_chapter_command(*TRY(modules_state(call)), key, book, chapter);
}

Answer map_reference(Call& call) {
    auto arguments = call.arguments();
    auto from = TRY(arguments.text("from"));
    auto to = TRY(arguments.text("to"));
    auto reference = TRY(arguments.verse_ref("reference"));
    auto* modules = TRY(modules_state(call));
    auto reply = modules->with_lock([&](Modules& state) {
        auto* target = state.listed(to);
        ReadTargetRows read_rows = [&](VerseRef const& verse) -> Result<std::vector<CoveringRow>> {
            auto rows = TRY(target->db.read_verse(verse));
            std::vector<CoveringRow> covering;
            covering.reserve(rows.size());
            for (auto& row : rows)
                covering.push_back(
                    {row.reference.verse, row.end_verse, std::move(row.reference.part)});
            return covering;
        };
        return tamsel::map_reference(passage_module(state, from), passage_module(state, to),
                                     reference, read_rows);
    });
    if (!reply)
        return failure(message_alone(reply.error()));
    return reply;
}

Answer parse_reference(Call& call) {
    auto text = TRY(call.arguments().text("text"));
    return json::to_compact(TRY(tamsel::parse_reference(text)));
}

Answer strong_entry(Call& call) {
    auto number = TRY(call.arguments().text("number"));
    return strong_entry_command(*TRY(modules_state(call)), number);
}

Answer module_catalog(Call& call) {
    return module_catalog_command(*TRY(modules_state(call)));
}

Answer rescan_modules(Call& call) {
    return rescan_modules_command(*TRY(modules_state(call)));
}

}  // namespace tamsel::commands
