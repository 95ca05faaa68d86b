#pragma once

#include <string>

#include "app/shell/shell.h"
#include "app/state/app.h"
#include "base/result.h"

namespace tamsel::windows {

// The event that asks a window to save its notes and settings and then call notes_closed.
inline constexpr char const* notes_close_event = "notes-close";

// Main thread. Holds the close request back and asks the windows concerned to save their
// notes: every window when the main window is closing, else the closing window alone.
void on_close_requested(App& app, std::string const& label, shell::WindowEvent& event);

// Main thread. The window `label` has saved its notes. When the main window started the
// handshake the program exits with code 0 once every asked window has confirmed; otherwise
// the confirming window is closed (a pane window's entry is marked closed, the settings are
// saved and its pane id is queued for returned_panes). A window that was not asked changes
// nothing. Fails with the poisoned-lock error or the shell's error for a window that could
// not be destroyed (it is no longer waited for then).
Result<void> notes_closed(App& app, std::string const& label);

// Main thread. True while a handshake waits for `label`.
Result<bool> notes_close_pending(App& app, std::string const& label);

// Main thread. The web process of `label` has ended: its page can never confirm, so it
// counts as confirmed now and in every later handshake while the window lasts.
void on_page_gone(App& app, std::string const& label);

// Main thread. The window `label` is gone; a new window may take its label.
void on_window_destroyed(App& app, std::string const& label);

}  // namespace tamsel::windows
