#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/state/app.h"
#include "base/json.h"
#include "base/result.h"
#include "engine/preferences/settings.h"

namespace tamsel::windows {

inline constexpr std::string_view pane_label_prefix = "pane-";
inline constexpr char const* unknown_pane_text = "Unknown pane";

// A detached pane's window: "pane-" and the pane id.
bool is_pane_window(std::string_view label);
std::string pane_window_label(std::string_view pane);
// The pane id of a pane window's label.
std::string_view pane_of(std::string_view label);

// The pane's entry in the settings' `windows`, made an object (and `windows` too) when it
// is missing or of another kind.
json::Value& pane_window_entry(Settings& settings, std::string_view pane);

// Opens the window of `pane` at its saved size and, when the saved point still lies on a
// monitor, at its saved place, and marks the pane open in the settings; focuses the window
// instead when it is open already. Runs on a worker: the window operations are carried out
// by the main thread while it waits. Fails with "Unknown pane", a poisoned settings lock or
// the shell's error; a window that could not be placed stays open, unmarked.
Result<void> open_pane(App& app, std::string const& pane);

// Sends every pane window a close request, which the notes-close handshake turns into the
// window's close; the pane ids come back through take_returned_panes(). Runs on a worker.
// Fails with the shell's error for a window that could not be asked; those asked before it
// go on closing.
Result<void> return_panes(App& app);

// The panes whose windows have closed since the last call, in the order they closed.
Result<std::vector<std::string>> take_returned_panes(Store& store);

}  // namespace tamsel::windows
