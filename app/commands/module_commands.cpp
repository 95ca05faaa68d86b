// The Scripture and module commands: each reads its arguments, runs one operation of the
// module store under the catalogue's lock and writes its JSON reply once the lock is released.
#include "app/commands/handlers.h"
#include "app/commands/module_replies.h"
#include "engine/library/module_operations.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel::commands {

Answer read_chapter(Call& call) {
    auto arguments = call.arguments();
    auto key = TRY(arguments.text("key"));
    auto book = TRY(arguments.text("book"));
    auto chapter = TRY(arguments.u32("chapter"));
    auto* modules = TRY(modules_state(call));
    // The error keeps its causes: "Unsafe stored verse: ..." says what was refused.
    return chapter_reply(TRY(tamsel::read_chapter(*modules, key, book, chapter)));
}

Answer map_reference(Call& call) {
    auto arguments = call.arguments();
    auto from = TRY(arguments.text("from"));
    auto to = TRY(arguments.text("to"));
    auto reference = TRY(arguments.verse_ref("reference"));
    auto passage = tamsel::map_reference(*TRY(modules_state(call)), from, to, reference);
    if (!passage)
        return failure(message_alone(passage.error()));
    return map_reference_reply(*passage);
}

Answer parse_reference(Call& call) {
    auto text = TRY(call.arguments().text("text"));
    return json::to_compact(TRY(tamsel::parse_reference(text)));
}

Answer strong_entry(Call& call) {
    auto number = TRY(call.arguments().text("number"));
    auto text = tamsel::strong_entry(*TRY(modules_state(call)), number);
    if (!text)
        return failure(message_alone(text.error()));
    return strong_entry_reply(*text);
}

Answer module_catalog(Call& call) {
    auto catalog = tamsel::module_catalog(*TRY(modules_state(call)));
    if (!catalog)
        return failure(message_alone(catalog.error()));
    return module_catalog_reply(*catalog);
}

Answer rescan_modules(Call& call) {
    auto rescanned = tamsel::rescan_modules(*TRY(modules_state(call)));
    if (!rescanned)
        return failure(message_alone(rescanned.error()));
    return null_answer();
}

}  // namespace tamsel::commands
