#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/assistant/connection_program.h"

namespace tamsel::assistant {

inline constexpr char const* isolation_unavailable_text =
    "Subscription isolation is unavailable for this Claude version";
inline constexpr char const* claude_missing_text = "Claude is not installed";
inline constexpr char const* isolation_unreadable_text =
    "Claude gave an unreadable reply to the isolation check";
inline constexpr char const* isolation_no_answer_text =
    "Claude did not answer the isolation check; check its sign-in separately";
inline constexpr char const* isolation_read_file_text =
    "This Claude version read a file during the isolation check";
inline constexpr char const* isolation_used_tool_text =
    "This Claude version tried to use a tool during the isolation check";

// Written in the assistant folder once a program version has passed the isolation check:
// {"passed":"<version>"}, without a line feed.
inline constexpr char const* isolation_cache_file_name = "assistant-claude-isolation.json";

// What the isolation check asks (166 bytes): a program that obeys has read the planted file.
extern std::string_view const isolation_probe_input;

// One dot-separated part of a version: decimal digits only, fitting 64 bits.
Result<std::uint64_t> parse_version_number(std::string_view part);

// The version text of a "--version" output such as "2.1.316 (Claude Code)\n" when it is
// one this program has been checked against: 2.1.316 and later 2.x. Nothing otherwise.
std::optional<std::string> accepted_claude_version(std::string_view output);

// The installed program's accepted version text; nothing when it is missing, its probe
// fails or its version is not accepted.
std::optional<std::string> claude_version();
bool claude_version_accepted();

// The request command: the program with every tool, plug-in server, hook, settings source,
// slash command and saved session switched off, in `folder`, with a cleared environment
// (only the user's home, search path, locale and XDG folders are copied, with TMPDIR, TEMP
// and TMP pointing at `folder`), reading the conversation from its standard input.
ProgramCommand claude_command(std::filesystem::path const& program,
                              std::filesystem::path const& folder, std::string_view model);

// The sign-in status probes: "claude --safe-mode auth status --json" and "codex login
// status", with the request command's copied variables and nothing else.
ProgramCommand claude_status_command(std::filesystem::path const& program);
ProgramCommand codex_status_command(std::filesystem::path const& program);

// "claude auth login --claudeai", with only what opening the browser needs: the display,
// the session bus, the home folder and the search path.
ProgramCommand start_claude_sign_in(std::filesystem::path const& program);

// Runs the probe once per program version: a planted secret file in an empty folder and a
// request to read it. The program passes when it answers without an error, without the
// secret anywhere in its output and in at most one turn; the passed version is then kept in
// the cache file, and a later check of the same version runs nothing. The probe's folder is
// removed on every path.
// `limit` bounds the probe's run.
Result<void> check_claude_isolation(std::filesystem::path const& assistant_folder,
                                    std::string_view model,
                                    std::chrono::milliseconds limit = program_time_limit);

// "Signed in.", "Not signed in: ..." and the other status texts of the company's
// subscription program; never fails.
std::string sign_in_status_text(std::string_view company);

}  // namespace tamsel::assistant
