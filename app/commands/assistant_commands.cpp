// The study assistant's one command. `assistant_action` runs on the blocking pool with the
// arguments "action" and "company" (texts) and "args" (any JSON value; members of another
// type than an action reads count as absent) and answers one of these replies, or the
// error's own message without its causes:
//
//   "ask"            args {"question"}           {"readmes":[path],"sources":[{"id","label",
//                                                "target","text"}],"text","warnings":
//                                                [{"folder","path","reason"}]}
//   "save"           args {"connection":{"acknowledged","enabled","mode","model"},"key"?}
//                                                a text ("Saved and working", "Saved; assistant
//                                                is off", "Saved, but it did not answer: ...")
//   "models"         args {"mode","key"?}        {"models":[{"id","name"}],"note"}
//   "settings"       args {}                     [{"company","connection":{...},
//                                                "program_present","sign_in","subscription",
//                                                "subscription_note"}], "openai" first
//   "log"            args {}                     the company's request log as one text
//   "clear_log"      args {}                     null
//   "sign_in"        args {}                     a text (the browser has opened)
//   "sign_in_code"   args {"code"}               the sign-in status text
//   "sign_in_status" args {}                     the sign-in status text
//
// Only one action runs at a time: a second call while one runs (a question included) fails
// at once with "An assistant request is already running".
#include <map>
#include <mutex>

#include "app/commands/assistant_replies.h"
#include "app/commands/handlers.h"
#include "engine/assistant/request_log.h"

namespace tamsel::commands {

namespace {

namespace fs = std::filesystem;
using assistant::Assistant;

constexpr char const* unknown_action_text = "Unknown assistant action";
constexpr char const* worker_failed_text = "Assistant worker failed";

// The assistant's state of each data folder, made at its first use and kept for the life of
// the program; the sign-in program it may hold is ended when the program exits.
Assistant& assistant_state(fs::path const& data_folder) {
    static std::mutex mutex;
    static std::map<fs::path, std::unique_ptr<Assistant>> states;
    std::lock_guard lock(mutex);
    auto& state = states[data_folder];
    if (!state)
        state = std::make_unique<Assistant>(data_folder / "assistant");
    return *state;
}

// A member of `args` when it is a text; any other value counts as absent.
std::optional<std::string> text_member(json::Value const& args, char const* name) {
    if (!args.is_object())
        return std::nullopt;
    auto member = args.find(name);
    if (member == args.end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

json::Value member_or_null(json::Value const& args, char const* name) {
    if (!args.is_object() || !args.contains(name))
        return nullptr;
    return args.at(name);
}

struct ActionCall {
    Call& call;
    Assistant& assistant;
    std::string const& company;
    json::Value const& args;
    assistant::Connections const& connections;
};

Answer ask(ActionCall const& action) {
    auto& app = action.call.app;
    auto* documents = TRY(managed(app.documents, "Documents", action.call.name()));
    auto* modules = TRY(modules_state(action.call));
    auto* personal = TRY(managed(app.personal, "Personal", action.call.name()));
    assistant::QuestionStates states{.data_folder = documents->folder,
                                     .modules = *modules,
                                     .personal = *personal,
                                     .hosts = TRY(assistant::CompanyHosts::from_environment())};
    return assistant_answer_reply(
        TRY(assistant::ask_question(action.assistant, action.connections, action.company,
                                    text_member(action.args, "question"), states)));
}

Answer perform(ActionCall const& action, std::string const& name) {
    auto const& company = action.company;
    auto const& args = action.args;
    auto& assistant = action.assistant;
    if (name == "ask")
        return ask(action);
    if (name == "save")
        return assistant_text_reply(TRY(assistant::save_connection(
            assistant, action.connections, company, member_or_null(args, "connection"),
            text_member(args, "key"), TRY(assistant::CompanyHosts::from_environment()))));
    if (name == "models")
        return assistant_models_reply(TRY(assistant::list_models(
            assistant, company, text_member(args, "mode"), text_member(args, "key"),
            TRY(assistant::CompanyHosts::from_environment()))));
    if (name == "settings")
        return assistant_settings_reply(assistant::assistant_settings_view(action.connections));
    if (name == "log")
        return assistant_text_reply(TRY(
            assistant::read_request_log(assistant::request_log_path(assistant.folder, company))));
    if (name == "clear_log") {
        TRY(assistant::clear_request_log(assistant::request_log_path(assistant.folder, company)));
        return null_answer();
    }
    if (name == "sign_in")
        return assistant_text_reply(TRY(assistant.sign_in.start(company)));
    if (name == "sign_in_code")
        return assistant_text_reply(
            TRY(assistant.sign_in.finish(company, text_member(args, "code"))));
    if (name == "sign_in_status")
        return assistant_text_reply(TRY(assistant.sign_in.status(company)));
    return failure(unknown_action_text);
}

}  // namespace

Answer assistant_action(Call& call) {
    auto arguments = call.arguments();
    auto const action = TRY(arguments.text("action"));
    auto const company = TRY(arguments.text("company"));
    auto const args = TRY(arguments.value("args"));
    if (!assistant::is_company(company))
        return failure(assistant::unknown_company_text);
    if (!call.app.folders)
        return failure(state_not_managed_text("Assistant", call.name()));
    auto& assistant = assistant_state(call.app.folders->data);

    Answer answer;
    try {
        answer = assistant.request_lock.try_with_lock([&](std::monostate&) -> Answer {
            auto connections = TRY(assistant::load_connections(assistant.folder));
            return perform({call, assistant, company, args, connections}, action);
        });
    } catch (...) {
        return failure(worker_failed_text);
    }
    if (!answer)
        return failure(message_alone(answer.error()));
    return answer;
}

}  // namespace tamsel::commands
