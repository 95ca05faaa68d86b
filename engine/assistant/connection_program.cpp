#include "engine/assistant/connection_program.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "base/text.h"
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

// A program that ends without reading its input leaves our writes without a reader: that must
// be an EPIPE for this write, not a signal that ends the whole program.
void ignore_broken_pipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void connection_program_writer(int descriptor, std::string input) {
    std::size_t done = 0;
    while (done < input.size()) {
        ssize_t const wrote = ::write(descriptor, input.data() + done, input.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // EPIPE and the like: the program does not want the rest.
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    ::close(descriptor);
}

// Reads one byte past the limit so that a larger reply is known to be larger; a program that
// writes more then meets a closed pipe.
void connection_program_reader(int descriptor, std::shared_ptr<ReplyChannel> channel) {
    std::string output;
    std::size_t constexpr cap = max_program_output_bytes + 1;
    std::optional<Error> failed;
    char buffer[64 * 1024];
    while (output.size() < cap) {
        ssize_t const got =
            ::read(descriptor, buffer, std::min(sizeof buffer, cap - output.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = os_error(errno);
            break;
        }
        if (got == 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    if (failed)
        channel->send(failure(std::move(*failed)));
    // A reply cut at the limit is refused for its size, whatever its last bytes are.
    else if (output.size() <= max_program_output_bytes && !is_valid_utf8(output))
        channel->send(failure(program_output_not_text));
    else
        channel->send(std::move(output));
}

}  // namespace

Result<std::string> run_connection_program(ProgramCommand const& command, std::string input,
                                           std::chrono::milliseconds limit) {
    ignore_broken_pipes();
    platform::SessionSpawnOptions options{
        .program = command.program,
        .arguments = command.arguments,
        .environment = {},
        .working_folder = command.working_folder,
    };
    for (auto const& [name, value] : command.environment)
        options.environment.push_back(name + "=" + value);
    auto started = platform::SessionProcess::spawn(options);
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
