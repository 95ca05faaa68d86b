#pragma once

#include <optional>
#include <set>
#include <string>

#include "base/guarded.h"

namespace tamsel {

// One notes-close handshake: the windows that were asked to save their notes and have not
// confirmed yet, and whether the main window's close request started it (the program then
// exits once the set is empty).
struct Closing {
    std::set<std::string> labels;
    bool main = false;
};

struct NoteClosingState {
    // Empty while no handshake runs.
    std::optional<Closing> closing;
    // Windows whose web process has ended (crashed, or killed by the system). Their page is
    // gone, so they can never confirm: a handshake counts them as confirmed.
    std::set<std::string> pages_gone;
};

// Taken before any lock of `Store`.
using NoteClosing = Guarded<NoteClosingState>;

}  // namespace tamsel
