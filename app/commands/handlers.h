#pragma once

#include "app/commands/call.h"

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

// settings_commands.cpp
Answer load_settings(Call& call);
Answer save_settings(Call& call);
Answer publish_session(Call& call);
Answer session_state(Call& call);
Answer set_downloads_folder(Call& call);
Answer set_builtin_visibility(Call& call);
Answer preferences_info(Call& call);
Answer choose_preferences_folder(Call& call);

// shell_commands.cpp
Answer startup_elapsed(Call& call);
Answer screen_width(Call& call);
Answer update_info(Call& call);
Answer book_download_progress(Call& call);

// window_commands.cpp
Answer notes_closed(Call& call);
Answer notes_close_pending(Call& call);
Answer open_pane(Call& call);
Answer return_panes(Call& call);
Answer returned_panes(Call& call);

}  // namespace tamsel::commands
