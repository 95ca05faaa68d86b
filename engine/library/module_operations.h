#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "engine/library/chapter_verse.h"
#include "engine/library/module_catalog.h"
#include "engine/reference/verse_ref.h"
#include "engine/versification/passage_mapping.h"

namespace tamsel {

class Modules;

// The catalogue's operations for callers that hold no lock (the module commands, the
// built-in book checks). Each takes the catalogue's lock for its one operation only and
// returns typed values; the caller writes its reply after the lock is released. A poisoned
// lock fails with "poisoned lock: another task failed inside".

// The chapter's verses (`Modules::chapter`). A module whose read fails leaves the
// catalogue; the error keeps its causes ("Unsafe stored verse: ...").
Result<std::vector<ChapterVerse>> read_chapter(Guarded<Modules>& modules, std::string_view key,
                                               std::string_view book, std::uint32_t chapter);

// The verse carried from the module `from` into the module `to` (`Modules::map_passage`),
// under the lock for the whole mapping.
Result<MappedPassage> map_reference(Guarded<Modules>& modules, std::string_view from,
                                    std::string_view to, VerseRef const& reference);

// A copy of the catalogue; nothing is read from disk.
Result<ModuleCatalog> module_catalog(Guarded<Modules>& modules);

// A refresh of the catalogue that holds the lock only to plan it and to swap its outcome in:
// listing the folders and opening new or changed files (which may be slow, or made to be
// slow) happen outside it, so readers of the catalogue never wait on that file work.
Result<void> refresh_catalogue(Guarded<Modules>& modules);

// A refresh of the catalogue (`refresh_catalogue`). While an update is being installed it
// returns at once and leaves the catalogue alone.
Result<void> rescan_modules(Guarded<Modules>& modules);

// The lexicon text of a Strong's number; the not-found notice is a success too.
Result<std::string> strong_entry(Guarded<Modules>& modules, std::string_view number);

// set_builtin_visibility, the catalogue's share: the settings' list of hidden built-in ids
// after the switch (the id removed wherever it stands, then put at the end when it is to be
// hidden, so hiding twice keeps it once), and handing the saved list to the catalogue, which
// refreshes.
std::vector<std::string> hidden_books_after(std::vector<std::string> hidden_books,
                                            std::string_view id, bool visible);
Result<void> apply_hidden_builtins(Guarded<Modules>& modules,
                                   std::vector<std::string> hidden_books);

}  // namespace tamsel
