/*
 * Declares the functions that command_table.cpp pairs with command names and the dispatcher calls
 * through the Handler type, so their signatures must match it exactly. Each returns its JSON text
 * or an error and leaves the reply to the dispatcher. The thread a handler runs on is set by its
 * table row and cannot be seen here.
 */
#pragma once

#include "app/commands/call.h"

namespace tamsel::book_downloads {
// Only a pointer to it is named below, so the declaration is enough; code that uses its members
// needs book_action.h.
struct Downloads;
}

// The commands of the table, one function each, grouped by the file that holds them.
namespace tamsel::commands {

// import_commands.cpp
Answer import_source(Call& call);

// module_commands.cpp
Answer read_chapter(Call& call);
Answer map_reference(Call& call);
Answer parse_reference(Call& call);
Answer strong_entry(Call& call);
Answer module_catalog(Call& call);
Answer rescan_modules(Call& call);

// output_commands.cpp
Answer save_output(Call& call);
Answer print_output(Call& call);

// settings_commands.cpp
Answer load_settings(Call& call);
Answer save_settings(Call& call);
Answer publish_session(Call& call);
Answer session_state(Call& call);
Answer set_downloads_folder(Call& call);
Answer set_builtin_visibility(Call& call);
Answer preferences_info(Call& call);
Answer choose_preferences_folder(Call& call);

// book_download_commands.cpp
Answer book_download_action(Call& call);
// Runs on the main thread while book_download_action may be busy on the blocking pool, so both can
// use the same Downloads at once.
Answer cancel_book_download(Call& call);
// Not a command but the state lookup of the two book handlers above; its error names the calling
// command.
Result<book_downloads::Downloads*> downloads_state(Call& call);

// shell_commands.cpp
Answer startup_elapsed(Call& call);
Answer screen_width(Call& call);
Answer update_info(Call& call);
Answer book_download_progress(Call& call);

// notes_commands.cpp
Answer notes_action(Call& call);

// link_commands.cpp
Answer open_note_link(Call& call);

// window_commands.cpp
Answer notes_closed(Call& call);
Answer notes_close_pending(Call& call);
Answer open_pane(Call& call);
Answer return_panes(Call& call);
Answer returned_panes(Call& call);

// search_commands.cpp
Answer search_module(Call& call);
// Has a Main row while search_module runs on the blocking pool, so it need not wait for a search
// to end.
Answer cancel_search(Call& call);

// export_commands.cpp
Answer export_search(Call& call);

// chooser_commands.cpp
Answer pick_paths(Call& call);

// assistant_commands.cpp
Answer assistant_action(Call& call);

// study_commands.cpp
Answer study_query(Call& call);
Answer study_batch(Call& call);

}  // namespace tamsel::commands
