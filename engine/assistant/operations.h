#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "engine/assistant/request.h"
#include "engine/assistant/sharing.h"
#include "engine/documents/library_database.h"
#include "engine/library/modules.h"
#include "engine/notes/notes_store.h"

namespace tamsel::assistant {

inline constexpr char const* settings_changed_text = "Library settings changed; ask again";
inline constexpr char const* document_not_shared_text = "This document cannot be shared";
inline constexpr char const* page_not_indexed_text = "Page is not indexed";
inline constexpr char const* note_deleted_text = "Note is deleted";
inline constexpr char const* module_not_available_text = "Module is not available to the assistant";
inline constexpr char const* answer_not_read_text = "Answer is not a read operation";

// Limits of one read operation: the search text in bytes, and the sources one search makes.
inline constexpr std::size_t max_operation_search_bytes = 500;
inline constexpr std::size_t max_search_sources = 20;

// Runs one read operation of the model against what the question may share, and returns
// its envelope: {"quoted_data"} for the catalog, {"instructions","quoted_data"} otherwise.
// The caller holds the locks of the installed modules and of the notes store for the call;
// `library` is the question's own connection and `index_folder` the assistant's own search
// index folder ("assistant-search" in the data folder). A failed operation makes no source
// and gives no instruction file; the snapshot only grows by what a returned result carries.
Result<json::Value> assistant_request(SharingSnapshot& snapshot, Request const& request,
                                      Library& library, notes::NotesStore& notes, Modules& modules,
                                      std::filesystem::path const& index_folder);

// For a search_module request of a listed module that may be shared, its key; nothing
// otherwise. Asked with the locks held, it lets the question loop build that module's index
// in the assistant's index folder after releasing them: assistant_request then reuses the
// index, with the same results, and a first search does not hold the window's locks for the
// length of a build. Keys the model makes up are never opened.
std::optional<std::string> indexable_module(SharingSnapshot const& snapshot, Modules& modules,
                                            Request const& request);

}  // namespace tamsel::assistant
