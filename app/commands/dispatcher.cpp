#include "app/commands/dispatcher.h"

#include <exception>
#include <memory>

#include "app/commands/command_table.h"

namespace tamsel::commands {

namespace {

// Runs the command and turns whatever it ends with into one answer. An exception from a
// library the command calls fails the call instead of the program.
Answer run_command(Handler handler, Call& call) {
    try {
        return handler(call);
    } catch (std::exception const& exception) {
        return failure(exception.what());
    }
}

void send(shell::Reply& reply, Answer answer) {
    if (!answer)
        return reply.reject(answer.error().render());
    if (auto* pooled = std::get_if<shell::PooledJson>(&*answer))
        return reply.resolve_pooled(std::move(*pooled));
    reply.resolve_text(std::get<std::string>(std::move(*answer)));
}

}  // namespace

bool CommandDispatcher::dispatch(shell::CommandRequest& request) {
    auto const* command = find_command(request.name);
    if (!command)
        return false;
    if (command->run == Run::Main) {
        Call call{request, m_app};
        send(request.reply, run_command(command->handler, call));
        return true;
    }
    // The task owns the request from here on; the answer goes back to the main thread, which
    // replies to the page. A reply that takes itself there is answered on the worker, where
    // its text is made ready without holding up the main thread.
    auto owned = std::make_shared<shell::CommandRequest>(std::move(request));
    auto& pool = command->run == Run::Worker ? m_pools.runtime : m_pools.blocking;
    pool.submit([owned, handler = command->handler, &app = m_app] {
        Call call{*owned, app};
        auto answer = std::make_shared<Answer>(run_command(handler, call));
        if (owned->reply.answers_from_any_thread())
            return send(owned->reply, std::move(*answer));
        app.shell.post([owned, answer] { send(owned->reply, std::move(*answer)); });
    });
    return true;
}

}  // namespace tamsel::commands
