#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "app/commands/arguments.h"
#include "app/shell/command.h"
#include "app/state/app.h"
#include "base/result.h"

namespace tamsel::commands {

// One call as a command sees it: the request (name, arguments, the calling window) and the
// application's states. The reply is answered by the dispatcher from the command's result.
struct Call {
    shell::CommandRequest& request;
    App& app;

    std::string_view name() const { return request.name; }
    Arguments arguments() const { return Arguments(request.name, request.arguments); }
    shell::Shell& shell() const { return app.shell; }
};

// A command's answer: the JSON text of its value (or that text with its longer strings beside
// it), or the error text the page is given. The text of an error is its whole rendering; a
// command that answers a message without its causes drops them itself.
using AnswerValue = std::variant<std::string, shell::PooledJson>;
using Answer = Result<AnswerValue>;
using Handler = Answer (*)(Call&);

// The states that commands take, or the not-managed error naming the command.
inline Result<Store*> store_state(Call& call) {
    return managed(call.app.store, "Store", call.name());
}
inline Result<Guarded<Modules>*> modules_state(Call& call) {
    auto* state = TRY(managed(call.app.modules, "Modules", call.name()));
    return state->catalogue.get();
}

// The answer of a command that has nothing to return.
inline std::string null_answer() {
    return "null";
}

// An error as the commands answer it when the page is to see its message without the causes
// (the module commands' "This module is no longer installed").
inline Error message_alone(Error const& error) {
    return Error(error.message());
}

}  // namespace tamsel::commands
