#pragma once

// The converter program's frame: its command line, the choice of the configuration file,
// and the two roads, the dump of a module and its conversion into one module file.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "converters/sword/dump.h"

namespace tamsel::sword {

inline constexpr char const* usage_text =
    "Usage: tamsel-sword dump <module> [--ref <reference>] | convert <module> --out "
    "<modules-folder> [--id <id>]";

enum class Command { Dump, Convert };

struct CommandLine {
    Command command = Command::Dump;
    std::string module;  // a library folder or one configuration file
    std::optional<std::string> ref;
    std::optional<std::string> out;
    std::optional<std::string> id;
    std::optional<std::string> provenance;
};

// Reads the arguments that follow the program name. Fails with "Expected dump or convert",
// the usage text, "Missing module path", "Unexpected argument: {}", "Repeated argument: {}",
// "Missing option value" or "convert requires --out <modules-folder>".
Result<CommandLine> parse_command_line(std::span<std::string const> arguments);

// The configuration file that a module argument names: the one ".conf" file in the "mods.d"
// folder of a library folder, or the argument itself.
Result<std::filesystem::path> choose_configuration(std::filesystem::path const& module);

// Loads the module and writes its dump, keeping only the records whose key equals the
// reference ignoring ASCII case, followed by a line feed. Fails with "Reference not found:
// {}" when no record is kept.
Result<void> run_dump(CommandLine const& command_line, DumpOutput const& out);

// Loads, converts, writes and reads back the module, and gives the result line (without
// its line feed) with the path of the written file and the timings.
Result<std::string> run_convert(CommandLine const& command_line);

// The whole program: the result on standard output, or one error line on standard error.
// Returns the exit code.
int run_program(int argc, char** argv);

}  // namespace tamsel::sword
