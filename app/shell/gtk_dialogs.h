#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/shell/shell.h"

namespace tamsel::shell {

// Native dialogs on the main thread. Each one shows itself without a nested main loop and
// calls `done` once, on the main thread, when the user answers.

enum class OpenKind { Files, File, Folder };

// Files: every chosen file, any number of them. File: one file. Folder: one folder.
// Dismissed: empty.
// The options' filter and start folder, when given, are the dialog's.
void run_open_dialog(GtkWindow* parent, OpenKind kind,
                     std::function<void(std::vector<std::string>)> done,
                     OpenDialogOptions const& options = {});
void run_save_dialog(GtkWindow* parent, SaveDialogOptions const& options,
                     std::function<void(std::optional<std::string>)> done);
// Alert answers true; confirm answers true only for OK.
void run_message_box(GtkWindow* parent, MessageOptions const& options,
                     std::function<void(bool)> done);
// The page's alert and confirm as native message boxes. Returns false for the kinds it
// leaves to WebKit (prompt, leaving the page).
bool show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog);
// Answers every open file chooser and message box as dismissed, so that no caller waits for
// a dialog once the event loop has ended.
void dismiss_waiting_dialogs();
// WebKit's print operation with the print dialog for the view's page.
void run_print_dialog(GtkWindow* parent, WebKitWebView* view);

}  // namespace tamsel::shell
