#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/session_process.h"

namespace tamsel::assistant {

inline constexpr char const* program_start_failed_text = "Could not start the connection program";
inline constexpr char const* program_no_answer_text =
    "The connection program did not answer; check its sign-in separately";
inline constexpr char const* program_timed_out_text = "Company connection timed out";
inline constexpr char const* program_output_not_text =
    "The connection program's reply is not UTF-8 text";
// Shared with the company APIs: a reply too large to take.
inline constexpr char const* reply_too_large_text = "Company reply exceeded the size limit";

inline constexpr std::size_t max_program_output_bytes = 1'000'000;
inline constexpr std::chrono::milliseconds program_time_limit{90'000};

// One run of an outside program, as its caller prepared it. The program is found beforehand
// (platform::find_program); nothing is looked up or passed through a shell here.
struct ProgramCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // The program's whole environment, in this order; nothing of ours is inherited.
    std::vector<std::pair<std::string, std::string>> environment;
    std::optional<std::filesystem::path> working_folder;
};

// How the command is started: its environment as "NAME=value" texts.
platform::SessionSpawnOptions session_options(ProgramCommand const& command);

// A program that ends without reading its input leaves our writes to it without a reader:
// that must be an EPIPE for the write, not a signal that ends the whole window process.
// Called before every write to an outside program; the setting is process-wide and kept.
void ignore_broken_pipes();

// Runs the command once with `input` on its standard input and returns its standard output.
// Standard error is discarded. The program runs in a session of its own; when it ends, and
// when it is still running after `limit`, its whole process group is killed and reaped, so
// nothing it started is left behind. Writing the input and reading the output happen on two
// threads of their own that end by themselves; the caller looks every 10 ms.
//
// Fails with: the start text (cause: the system's error); "did not answer" for an exit code
// other than 0 (judged before the output); the UTF-8 text; the size text for more than
// 1,000,000 bytes; the timed-out text; or the system's error when it cannot say whether the
// program has ended. A program that ends without reading its input is no failure by itself.
Result<std::string> run_connection_program(ProgramCommand const& command, std::string input,
                                           std::chrono::milliseconds limit = program_time_limit);

}  // namespace tamsel::assistant
