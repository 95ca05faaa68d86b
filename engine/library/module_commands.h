#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "engine/library/chapter_verse.h"
#include "engine/reference/verse_ref.h"

namespace tamsel {

class Modules;

// The module commands once their arguments are read. Each takes the catalogue's lock for
// its one operation only, and builds the compact JSON reply after releasing it. A failure
// is an error whose message is the whole reply text (it carries no causes), so the caller
// sends `message()` as it is.

// read_chapter: the chapter's verses as a JSON array. Errors show their causes ("Unsafe
// stored verse: ..."); a module whose read fails leaves the catalogue.
Result<std::string> read_chapter_command(Guarded<Modules>& modules, std::string_view key,
                                         std::string_view book, std::uint32_t chapter);

// map_reference: {"references":[...],"message":...} for the verse carried from the module
// `from` into the module `to`, under the lock for the whole mapping. Errors show their
// message alone ("This module is no longer installed").
Result<std::string> map_reference_command(Guarded<Modules>& modules, std::string_view from,
                                          std::string_view to, VerseRef const& reference);

// The read_chapter reply for these verses: the JSON array of their record form, written
// straight into text (a whole chapter's tree of JSON values costs several times the read).
std::string chapter_reply(std::vector<ChapterVerse> const& verses);

// module_catalog: {"built_in":[...],"modules":[...],"refused":[...]}; nothing is read from
// disk.
Result<std::string> module_catalog_command(Guarded<Modules>& modules);

// rescan_modules: null after a refresh. While an update is being installed it answers null
// at once and leaves the catalogue alone.
Result<std::string> rescan_modules_command(Guarded<Modules>& modules);

// strong_entry: the lexicon text as a JSON string; the not-found notice is a success too.
// Errors show their message alone.
Result<std::string> strong_entry_command(Guarded<Modules>& modules, std::string_view number);

// set_builtin_visibility, the catalogue's share: the settings' list of hidden built-in ids
// after the switch (the id removed wherever it stands, then put at the end when it is to be
// hidden, so hiding twice keeps it once), and handing the saved list to the catalogue, which
// refreshes. The command answers null.
std::vector<std::string> hidden_books_after(std::vector<std::string> hidden_books,
                                            std::string_view id, bool visible);
Result<void> apply_hidden_builtins(Guarded<Modules>& modules,
                                   std::vector<std::string> hidden_books);

inline constexpr std::string_view null_reply = "null";

}  // namespace tamsel
