#pragma once

#include <string>

#include "app/shell/shell.h"
#include "app/state/app.h"

namespace tamsel::windows {

// Main thread, for every event of every window: close requests go through the notes-close
// handshake; the main window's size and the pane windows' geometry are kept in the settings.
// Events that come while start-up has not made `Store` yet change nothing.
void on_window_event(App& app, std::string const& label, shell::WindowEvent& event);

// Main thread, once the event loop has ended: the last save of the settings.
void on_run_event(App& app, int exit_code);

// Registers both with the application's shell.
void connect_window_events(App& app);

}  // namespace tamsel::windows
