#pragma once

#include <cstddef>
#include <filesystem>

#include "engine/notes/item.h"
#include "engine/notes/notes_store.h"

namespace tamsel::bench {

// A fresh data folder on the disk the build lies on (not a memory file system), so that
// the synchronous commits cost what they cost for a user.
std::filesystem::path notes_scratch_folder(char const* name);

// A study note of about `html_bytes` of HTML in paragraphs with some formatting, and the
// editor document that goes with it.
notes::Item sample_note(std::size_t html_bytes);

// Fills the store with `count` notes of every kind that has a passage, counted in "eng" at
// verses spread over the Psalms (which the numbering schemes count differently), with short
// bodies as typed notes have.
void fill_store(notes::NotesStore& store, std::size_t count);

}  // namespace tamsel::bench
