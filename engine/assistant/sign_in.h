#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/result.h"
#include "platform/file_descriptor.h"
#include "platform/session_process.h"

namespace tamsel::assistant {

inline constexpr char const* sign_in_failed_text = "Sign-in state failed";
inline constexpr char const* sign_in_only_claude_text = "Only Claude has a sign-in";
inline constexpr char const* sign_in_install_text =
    "Install the Claude program first (the link is in the steps)";
inline constexpr char const* sign_in_start_failed_text = "Could not start the Claude program";
inline constexpr char const* sign_in_started_text =
    "A web browser window opened. Sign in to Claude there. If the page shows a code, paste it "
    "below and click Finish sign-in.";
inline constexpr char const* sign_in_code_text = "Paste the code the sign-in page showed";
inline constexpr char const* sign_in_not_started_text = "Click Sign in to Claude first";
inline constexpr char const* sign_in_finished_text = "The sign-in has already finished";

// How long finishing a sign-in waits for the program to end after it was given the code.
inline constexpr std::chrono::milliseconds sign_in_code_wait{30'000};
inline constexpr std::size_t max_sign_in_code_bytes = 4096;

// A running "claude auth login": its standard input stays ours for the code the sign-in page
// may show; what it prints is read and dropped. Dropping it ends its whole session and
// reaps it, so neither it nor anything it started is left behind.
struct SignInProgram {
    platform::SessionProcess process;
    platform::FileDescriptor input;
};

// At most one sign-in program at a time; "Sign-in state failed" when its lock is poisoned.
class SignInSlot {
  public:
    SignInSlot() : m_program(PoisonedText{sign_in_failed_text}) {}

    // Starts "claude auth login --claudeai" for "anthropic", ending an earlier program first.
    Result<std::string> start(std::string_view company);

    // Writes the code (trimmed, 1 to 4,096 bytes, no line break) and a line feed to the
    // program, waits up to `wait` for it to end and ends it otherwise; the slot is empty
    // afterwards. Returns the company's sign-in status text.
    Result<std::string> finish(std::string_view company, std::optional<std::string> code,
                               std::chrono::milliseconds wait = sign_in_code_wait);

    // Empties the slot once its program has ended by itself; returns the status text.
    Result<std::string> status(std::string_view company);

  private:
    Guarded<std::optional<SignInProgram>> m_program;
};

}  // namespace tamsel::assistant
