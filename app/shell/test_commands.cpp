/*
 * Answers the test commands by matching the request's name against a chain of literals. Echo, fail
 * and emit are answered on the calling thread, while channel and pick move the reply into a worker
 * thread kept in `m_threads`. An unknown name returns false with the reply untouched; a handled
 * one is reported on standard output.
 */
#include "app/shell/test_commands.h"

#include <cstdio>
#include <future>
#include <thread>

#include "app/shell/shell.h"

namespace tamsel::shell {

namespace {

// Gives null when the request holds no JSON arguments, they are not an object or the key is
// missing, so callers need only test the value's type.
json::Value argument(CommandRequest const& request, char const* key) {
    auto const* arguments = std::get_if<json::Value>(&request.arguments);
    if (!arguments || !arguments->is_object() || !arguments->contains(key))
        return json::Value();
    return (*arguments)[key];
}

void report(std::string const& name) {
    std::printf("tamsel-test: answered %s\n", name.c_str());
    std::fflush(stdout);
}

}  // namespace

bool TestCommands::dispatch(CommandRequest& request) {
    std::string const& name = request.name;
    if (name == "test_echo") {
        request.reply.resolve(argument(request, "value"));
    } else if (name == "test_fail") {
        auto message = argument(request, "message");
        request.reply.reject(message.is_string() ? message.get<std::string>()
                                                 : "The test command failed.");
    } else if (name == "test_emit") {
        auto event = argument(request, "event");
        auto target = argument(request, "target");
        if (!event.is_string()) {
            request.reply.reject("test_emit needs an event name");
        } else {
            // A target that is missing or not a string sends the event to every window.
            auto sent =
                m_shell.emit(target.is_string() ? EventTarget::window(target.get<std::string>())
                                                : EventTarget::all(),
                             event.get<std::string>(), argument(request, "payload"));
            if (sent)
                request.reply.resolve(json::Value());
            else
                request.reply.reject(sent.error().render());
        }
    } else if (name == "test_channel") {
        auto channel = request.channel(argument(request, "channel"));
        auto count = argument(request, "count");
        if (!channel || !count.is_number_unsigned()) {
            request.reply.reject("test_channel needs a channel and a count");
        } else {
            // The reply moves into the worker, so nothing after this may answer the request. A
            // count of 3 sends indexes 0, 1 and 2, then answers 3.
            m_threads.emplace_back([channel = *channel, count = count.get<std::uint64_t>(),
                                    reply = std::move(request.reply)]() mutable {
                for (std::uint64_t index = 0; index < count; ++index)
                    channel.send({{"index", index}});
                reply.resolve(count);
            });
        }
    } else if (name == "test_pick") {
        // The chooser runs on the main thread, so waiting for it there would block it for good.
        m_threads.emplace_back([this, reply = std::move(request.reply)]() mutable {
            try {
                reply.resolve(m_shell.open_files().get());
            } catch (std::future_error const&) {
                reply.reject("The file chooser closed with the program.");
            }
        });
    } else {
        return false;
    }
    // Rejected calls are reported too, and a worker's answer may come after this line.
    report(name);
    return true;
}

}  // namespace tamsel::shell
