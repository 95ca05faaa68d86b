#pragma once

#include <span>
#include <string_view>

#include "app/commands/call.h"

namespace tamsel::commands {

// Where a command runs: on the main thread before the dispatcher returns, as a task on a
// runtime worker, or as a task on the blocking pool (for work that waits on a dialog, the
// disk or the network).
enum class Run { Main, Worker, Blocking };

struct Command {
    std::string_view name;
    Run run;
    Handler handler;
};

// Every command of the program, ordered by the length of the name and then by its bytes.
std::span<Command const> command_table();

// The command of exactly this name (byte for byte, case-sensitive), or null.
Command const* find_command(std::string_view name);

}  // namespace tamsel::commands
