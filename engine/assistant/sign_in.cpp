/*
 * Runs one outside sign-in program at a time in a slot behind a lock. Starting spawns the program
 * and keeps its input pipe in the slot; finishing writes the pasted code into that pipe, waits for
 * the program to end and empties the slot. Each step holds the lock throughout, so a status
 * request made during a finish waits for it, while the status text is fetched after the lock is
 * released.
 */
#include "engine/assistant/sign_in.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/text.h"
#include "engine/assistant/claude_program.h"
#include "platform/process.h"

namespace tamsel::assistant {

namespace {

using Slot = std::optional<SignInProgram>;

constexpr std::chrono::milliseconds finish_poll_interval{200};

// Its output goes nowhere: read until the program's session has closed the pipe.
void drop_output(platform::FileDescriptor output) {
    char buffer[4096];
    while (true) {
        auto const got = ::read(output.get(), buffer, sizeof buffer);
        // An interrupted read is tried again; end of file or any other error ends the thread.
        if (got == 0 || (got < 0 && errno != EINTR))
            return;
    }
}

// Ends the program in the slot, if any, and empties it; nothing of this can fail usefully.
void end_program(Slot& slot) {
    if (!slot)
        return;
    slot->process.stop();
    slot.reset();
}

}  // namespace

Result<std::string> SignInSlot::start(std::string_view company) {
    if (company != "anthropic")
        return failure(sign_in_only_claude_text);
    // Looked up before the slot is touched, so a missing program leaves an earlier sign-in
    // running.
    auto program = platform::find_program("claude");
    if (!program)
        return failure(sign_in_install_text);
    return m_program.with_lock([&](Slot& slot) -> Result<std::string> {
        // If the spawn below fails, the slot stays empty and a later finish reports that no
        // sign-in was started.
        end_program(slot);
        auto started =
            platform::SessionProcess::spawn(session_options(start_claude_sign_in(*program)));
        if (!started)
            return failure(std::move(started).error().with_context(sign_in_start_failed_text));
        // The thread owns the output pipe and uses nothing from the slot, so it can be detached.
        // Without a reader, a full pipe would block the program.
        std::thread(drop_output, started->take_output()).detach();
        auto input = started->take_input();
        slot.emplace(SignInProgram{std::move(*started), std::move(input)});
        return std::string(sign_in_started_text);
    });
}

Result<std::string> SignInSlot::finish(std::string_view company, std::optional<std::string> code,
                                       std::chrono::milliseconds wait) {
    auto const trimmed = trim(code.value_or(""));
    if (trimmed.empty() || trimmed.size() > max_sign_in_code_bytes ||
        trimmed.find_first_of("\r\n") != std::string_view::npos)
        return failure(sign_in_code_text);
    TRY(m_program.with_lock([&](Slot& slot) -> Result<void> {
        if (!slot)
            return failure(sign_in_not_started_text);
        // A program that has ended no longer reads its input.
        if (!slot->input.is_open() || TRY(slot->process.poll()))
            return failure(sign_in_finished_text);
        ignore_broken_pipes();
        TRY(platform::write_all(slot->input.get(), std::string(trimmed) + "\n"));
        auto const start = std::chrono::steady_clock::now();
        // With the default 30,000 ms and a 200 ms pause this polls at most about 150 times; a wait
        // of zero ends the program right after the write.
        while (std::chrono::steady_clock::now() - start < wait) {
            if (TRY(slot->process.poll()))
                break;
            std::this_thread::sleep_for(finish_poll_interval);
        }
        end_program(slot);
        return {};
    }));
    return sign_in_status_text(company);
}

Result<std::string> SignInSlot::status(std::string_view company) {
    TRY(m_program.with_lock([&](Slot& slot) -> Result<void> {
        if (slot && TRY(slot->process.poll()))
            slot.reset();
        return {};
    }));
    return sign_in_status_text(company);
}

}  // namespace tamsel::assistant
