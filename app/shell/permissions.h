#pragma once

#include <string_view>

namespace tamsel::shell {

// The pages' rights on the shell's own event operations. The main window may emit events and
// listen to them, every pane window ("pane-" and a pane id) may only listen, and any other
// window may do neither. The program's commands are outside this table: every window may
// call every command.
bool may_listen(std::string_view label);
bool may_emit(std::string_view label);

}  // namespace tamsel::shell
