/*
 * Runs each catalogue operation as one call on `Modules` inside `with_lock` and hands back its
 * result. A refresh is the exception: it takes the lock twice, with the file work in between, so
 * the catalogue may change between its plan and its outcome.
 */
#include "engine/library/module_operations.h"

#include "engine/library/modules.h"
#include "engine/library/strong_lookup.h"
#include "engine/library/update_flag.h"

namespace tamsel {

Result<std::vector<ChapterVerse>> read_chapter(Guarded<Modules>& modules, std::string_view key,
                                               std::string_view book, std::uint32_t chapter) {
    return modules.with_lock([&](Modules& state) { return state.chapter(key, book, chapter); });
}

Result<MappedPassage> map_reference(Guarded<Modules>& modules, std::string_view from,
                                    std::string_view to, VerseRef const& reference) {
    return modules.with_lock(
        [&](Modules& state) { return state.map_passage(from, to, reference); });
}

Result<ModuleCatalog> module_catalog(Guarded<Modules>& modules) {
    return modules.with_lock([](Modules& state) { return state.snapshot(); });
}

Result<void> refresh_catalogue(Guarded<Modules>& modules) {
    auto plan = TRY(modules.with_lock([](Modules& state) { return state.refresh_plan(); }));
    // Needs no lock because it works from the plan's own copies. The scan carries the plan's
    // generation, which `apply` compares with the current one before it changes anything.
    auto scan = Modules::scan(plan);
    auto applied =
        TRY(modules.with_lock([&](Modules& state) { return state.apply(std::move(scan)); }));
    (void)applied;  // a dropped scan was overtaken by a refresh under the lock
    return {};
}

Result<void> rescan_modules(Guarded<Modules>& modules) {
    // Tested once, before the plan is made; a refresh already under way is not stopped by it.
    if (update_installing())
        return {};
    return refresh_catalogue(modules);
}

Result<std::string> strong_entry(Guarded<Modules>& modules, std::string_view number) {
    return modules.with_lock([&](Modules& state) { return lookup_lexicon(state, number); });
}

std::vector<std::string> hidden_books_after(std::vector<std::string> hidden_books,
                                            std::string_view id, bool visible) {
    // Hiding "a" in {"a", "b"} gives {"b", "a"}; showing it gives {"b"}. `id` must not view a
    // string of this list, since the erasure would disturb it before it is appended.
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
