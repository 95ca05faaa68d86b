#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/result.h"
#include "engine/documents/draft.h"
#include "engine/documents/library_database.h"

namespace tamsel {

class Modules;

inline constexpr char const* choose_module_kind_text = "Choose Bible or commentary";
inline constexpr char const* choose_numbering_text = "Choose verse numbering";
inline constexpr char const* no_entries_text = "No entries to save";
inline constexpr char const* document_no_longer_indexed_text = "Document is no longer indexed";
inline constexpr char const* review_doubtful_entries_text =
    "Review and confirm every doubtful entry before saving";
inline constexpr char const* entry_needs_verse_text = "Each entry needs a verse number";
inline constexpr char const* verse_must_be_positive_text = "Verse number must be positive";
inline constexpr char const* reference_not_in_numbering_text =
    "Reference does not exist in the chosen numbering: ";
inline constexpr char const* bible_entry_range_text =
    "Bible entries must have one verse each; split ranges before saving";
inline constexpr char const* entry_needs_text = "Each entry needs text";
inline constexpr char const* module_catalog_unavailable_text = "Module catalog is unavailable";

// What the user chose for the module made from a document.
struct DraftModule {
    std::string_view kind;    // "bible" or "commentary"
    std::string_view title;   // passed to the module writer, which checks it
    std::string_view scheme;  // "eng" or "org"
};

// Turns the reviewed entries of the indexed document `path` into a Bible or commentary
// module "library-<random UUID>" under the data folder's "modules" folder, then refreshes the
// catalogue in `modules`. The choices and then the entries are checked in order, and the
// first failure is returned with nothing written: every entry must be confirmed, have a
// reference with a positive verse that the numbering holds (for the 66 books of the Bible),
// a single verse in a Bible, no verse already used, and some text. The writer's own errors
// come back unchanged. A catalogue whose lock is poisoned gives "Module catalog is
// unavailable" after the file is written; the file stays. Returns the written file's path.
Result<std::string> convert_draft(Library& library, std::string_view path,
                                  DraftModule const& module, std::span<Draft const> entries,
                                  Guarded<Modules>& modules);

}  // namespace tamsel
