/*
 * Carries out the assistant's user actions: asking a question, saving a connection, listing models
 * and describing the settings. Connections are looked up by company name, and a stored key is read
 * when an action needs it, not kept with the connection. The company requests made directly here
 * are logged first, so a log that cannot be written stops them. Once a connection has been
 * written, an unanswered test request or a failed isolation check comes back as reply text, not as
 * an error.
 */
#include "engine/assistant/assistant_actions.h"

#include "base/text.h"
#include "engine/assistant/claude_program.h"
#include "engine/assistant/key_store.h"
#include "engine/assistant/request_log.h"
#include "engine/documents/library_database.h"
#include "platform/process.h"

namespace tamsel::assistant {

namespace {

constexpr char const* connection_check_text = "Reply with the word connected.";
constexpr char const* no_key_note =
    "Paste your API key; the list of models your account can use fills in.";

// A key given in a call: at most 8,192 bytes and one line. Nothing when none was given.
Result<std::optional<std::string>> given_key(std::optional<std::string> const& key) {
    // An empty string passes as a given key; both callers then treat it as if none was given.
    if (!key)
        return std::nullopt;
    if (key->size() > max_given_key_bytes || key->find_first_of("\r\n") != std::string::npos)
        return failure(invalid_key_text);
    return key;
}

bool mode_allowed(std::string_view company, std::string_view mode) {
    if (mode == "key")
        return true;
    // The company is compared first because claude_version_accepted starts the Claude program;
    // other companies are refused without running it.
    return mode == "subscription" && company == "anthropic" && claude_version_accepted();
}

// The test request of a saved key connection; the connection stays saved whatever it says.
Result<std::string> try_key_connection(Assistant const& assistant, std::string_view company,
                                       Connection const& connection, CompanyHosts const& hosts) {
    // Read back from the store, so the test uses the same key a later question will. A failure
    // here is returned as an error although the connection has already been written.
    auto key = TRY(credential_key(company));
    auto payload = company_payload(company, connection.model, connection_check_text);
    // The entry holds the address and the payload; the key is in neither.
    TRY(append_request_log(assistant.folder, company,
                           json::Value{{"endpoint", company_chat_address(hosts, company)},
                                       {"kind", "connection_check"},
                                       {"payload", payload}}));
    auto answer = company_chat(hosts, company, key, payload);
    if (!answer)
        return "Saved, but it did not answer: " + answer.error().message();
    return std::string("Saved and working");
}

}  // namespace

Connection connection_or_default(Connections const& connections, std::string_view company) {
    auto saved = connections.find(std::string(company));
    if (saved != connections.end())
        return saved->second;
    // Any company but "openai" gets the Claude model here, so a third company would need its own
    // case.
    return Connection{.acknowledged = false,
                      .enabled = false,
                      .mode = "key",
                      .model = company == "openai" ? "gpt-5.4-mini" : "claude-sonnet-4-6"};
}

Result<AssistantAnswer> ask_question(Assistant const& assistant, Connections const& connections,
                                     std::string_view company,
                                     std::optional<std::string> const& question,
                                     QuestionStates const& states) {
    auto saved = connections.find(std::string(company));
    if (saved == connections.end())
        return failure(connect_first_text);
    Connection const& connection = saved->second;
    if (!connection.enabled || !connection.acknowledged)
        return failure(assistant_off_text);
    if (!question)
        return failure(enter_question_text);
    // The limit counts bytes before trimming: 7,995 spaces and a question of 10 bytes make 8,005
    // and are refused. The question is later passed on untrimmed.
    if (question->size() > max_question_bytes || trim(*question).empty())
        return failure(question_size_text);

    auto library = TRY(open_library(states.data_folder));
    auto snapshot = TRY(sharing_snapshot(library));
    // A refusal does not end the question. It is recorded in the log, and the conversation goes on
    // with the same snapshot.
    if (!snapshot.refusals.empty()) {
        json::Value folders = json::Value::array();
        for (auto const& refusal : snapshot.refusals)
            folders.push_back(refusal_to_value(refusal));
        TRY(append_request_log(
            assistant.folder, company,
            json::Value{{"folders", folders}, {"kind", "local_readme_refusals_not_sent"}}));
    }
    // Stays empty in subscription mode, where no stored key is read.
    std::string key;
    if (connection.mode == "key")
        key = TRY(credential_key(company));

    QuestionContext context{.company = std::string(company),
                            .connection = connection,
                            .key = std::move(key),
                            .assistant_folder = assistant.folder,
                            .data_folder = states.data_folder,
                            .hosts = states.hosts,
                            .modules = states.modules,
                            .personal = states.personal,
                            .request_records = 0,
                            .chat_limit = states.chat_limit,
                            .program_limit = states.program_limit};
    auto answer = TRY(run_assistant_conversation(snapshot, *question, library, context));
    // The answer is logged before it is returned, so if this write fails the caller gets the error
    // and not the answer.
    TRY(append_request_log(assistant.folder, company,
                           json::Value{{"answer", answer.to_value()}, {"kind", "answer"}}));
    return answer;
}

Result<std::string> save_connection(Assistant const& assistant, Connections connections,
                                    std::string_view company, json::Value const& value,
                                    std::optional<std::string> const& key,
                                    CompanyHosts const& hosts) {
    auto connection = TRY(Connection::from_value(value));
    if (connection.enabled && !connection.acknowledged)
        return failure(acknowledge_first_text);
    if (!is_model_name(connection.model))
        return failure(enter_model_text);
    // This holds for a disabled connection too: mode "subscription" cannot be saved while no
    // accepted Claude program is installed.
    if (!mode_allowed(company, connection.mode))
        return failure(not_isolated_text);
    auto const new_key = TRY(given_key(key));
    bool const key_given = new_key && !new_key->empty();
    if (key_given) {
        // A disabled connection may be saved without the acknowledgement, but not together with a
        // new key.
        if (!connection.acknowledged)
            return failure(acknowledge_first_text);
        // Stored before the connection is written. If this fails, the saved connections stay as
        // they were; if the later write fails, the new key is already in the store.
        TRY(credential_key(company, *new_key));
    }
    // `connections` was passed by value, so a caller that handed over a copy does not see this
    // change in its own map.
    connections[std::string(company)] = connection;
    TRY(save_connections(assistant.folder, connections));

    // A new key is tried even while the connection is off, and an enabled key connection is tried
    // at each save, so saving it twice sends two test requests.
    if (connection.mode == "key" && (key_given || connection.enabled))
        return try_key_connection(assistant, company, connection, hosts);
    if (connection.mode == "subscription" && connection.enabled) {
        auto checked = check_claude_isolation(assistant.folder, connection.model);
        if (!checked)
            return "Saved, but not ready: " + checked.error().message();
        return std::string("Saved; subscription connection ready");
    }
    return std::string("Saved; assistant is off");
}

Result<ModelsReply> list_models(Assistant const& assistant, std::string_view company,
                                std::optional<std::string> const& mode,
                                std::optional<std::string> const& key, CompanyHosts const& hosts) {
    // An absent mode is unequal to "subscription" and takes the key path below, as does any other
    // text.
    if (mode == "subscription") {
        if (company != "anthropic")
            return failure(subscription_only_claude_text);
        return ModelsReply{.models = {{"sonnet", "Claude Sonnet (latest)"},
                                      {"opus", "Claude Opus (latest)"},
                                      {"haiku", "Claude Haiku (latest)"}},
                           .note = ""};
    }
    // A key given in the call wins over the stored one, so the list can be filled before the key
    // is saved. A stored key that cannot be read counts as no key.
    auto chosen = TRY(given_key(key)).value_or("");
    if (chosen.empty())
        chosen = credential_key(company).value_or("");
    if (chosen.empty())
        return ModelsReply{.models = {}, .note = no_key_note};
    TRY(append_request_log(
        assistant.folder, company,
        json::Value{{"endpoint", company_models_address(hosts, company)}, {"kind", "model_list"}}));
    auto models = company_models(hosts, company, chosen);
    if (!models)
        return ModelsReply{
            .models = {}, .note = "Could not load the list of models: " + models.error().message()};
    return ModelsReply{.models = std::move(*models), .note = ""};
}

std::vector<SettingsEntry> assistant_settings_view(Connections const& connections) {
    std::vector<SettingsEntry> entries;
    for (auto const* company : {"openai", "anthropic"}) {
        SettingsEntry entry{.company = company,
                            .connection = connection_or_default(connections, company),
                            .subscription = false,
                            .program_present = false,
                            .sign_in = "",
                            .subscription_note = ""};
        if (entry.company == "anthropic") {
            // This runs the Claude program for its version, and sign_in_status_text below runs it
            // again for its version and then its status: up to three program runs for one view.
            entry.subscription = claude_version_accepted();
            // Looks at presence alone: an installed program of a version that is not accepted
            // gives true here and false in `subscription`.
            entry.program_present = platform::find_program("claude").has_value();
            entry.sign_in = sign_in_status_text(company);
            entry.subscription_note =
                entry.subscription
                    ? "Claude program found and checked: it can read only what Orvelle Tamsel "
                      "hands it."
                    : "The Claude program is not installed here, or is a version Orvelle Tamsel "
                      "has not checked yet. Use an API key, or install the Claude program (steps "
                      "below).";
        } else {
            entry.subscription_note = "ChatGPT connects with an API key (steps below).";
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace tamsel::assistant
