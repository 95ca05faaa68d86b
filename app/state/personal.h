#pragma once

#include "base/guarded.h"
#include "engine/notes/notes_store.h"

namespace tamsel {

// The open notes store behind the notes lock. Every notes action holds the lock for its whole
// operation, backups, restores and imports included, so none of them ever overlap.
using Personal = Guarded<notes::NotesStore>;

}  // namespace tamsel
