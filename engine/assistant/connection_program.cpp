#include "engine/assistant/connection_program.h"

#include <signal.h>

#include <memory>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "platform/file_descriptor.h"
#include "platform/session_process.h"

namespace tamsel::assistant {

namespace {

constexpr std::chrono::milliseconds poll_interval{10};

// The one message from the reader thread to the waiting caller.
struct ReplyChannel {
    std::mutex mutex;
    std::optional<Result<std::string>> reply;

    void send(Result<std::string> value) {
        std::lock_guard lock(mutex);
        reply = std::move(value);
    }
    std::optional<Result<std::string>> try_take() {
        std::lock_guard lock(mutex);
        return std::exchange(reply, std::nullopt);
    }
};

// A failed write (EPIPE and the like: the program does not want the rest) ends the writing
// only; closing the pipe then tells the program that its input has ended.
void connection_program_writer(platform::FileDescriptor pipe, std::string input) {
    (void)platform::write_all(pipe.get(), input);
}

// Reads one byte past the limit so that a larger reply is known to be larger; a program that
// writes more then meets a closed pipe.
void connection_program_reader(platform::FileDescriptor pipe,
                               std::shared_ptr<ReplyChannel> channel) {
    auto output = platform::read_up_to(pipe.get(), max_program_output_bytes + 1);
    pipe = {};
    // A reply cut at the limit is refused for its size, whatever its last bytes are.
    if (output && output->size() <= max_program_output_bytes && !is_valid_utf8(*output))
        output = failure(program_output_not_text);
    channel->send(std::move(output));
}

}  // namespace

platform::SessionSpawnOptions session_options(ProgramCommand const& command) {
    platform::SessionSpawnOptions options{
        .program = command.program,
        .arguments = command.arguments,
        .environment = {},
        .working_folder = command.working_folder,
    };
    for (auto const& [name, value] : command.environment)
        options.environment.push_back(name + "=" + value);
    return options;
}

void ignore_broken_pipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

Result<std::string> run_connection_program(ProgramCommand const& command, std::string input,
                                           std::chrono::milliseconds limit) {
    ignore_broken_pipes();
    auto started = platform::SessionProcess::spawn(session_options(command));
    if (!started)
        return failure(std::move(started).error().with_context(program_start_failed_text));
    auto& process = *started;

    auto channel = std::make_shared<ReplyChannel>();
    std::thread(connection_program_writer, process.take_input(), std::move(input)).detach();
    std::thread(connection_program_reader, process.take_output(), channel).detach();

    auto const start = std::chrono::steady_clock::now();
    std::optional<int> exit_code;
    std::optional<Result<std::string>> reply;
    while (true) {
        if (!exit_code)
            exit_code = TRY(process.poll());
        if (!reply)
            reply = channel->try_take();
        if (exit_code && reply) {
            if (*exit_code != 0)
                return failure(program_no_answer_text);
            auto output = TRY(std::move(*reply));
            if (output.size() > max_program_output_bytes)
                return failure(reply_too_large_text);
            return output;
        }
        if (std::chrono::steady_clock::now() - start > limit) {
            process.stop();
            return failure(program_timed_out_text);
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

}  // namespace tamsel::assistant
