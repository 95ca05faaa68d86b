/*
 * Carries one question through a bounded exchange with a model. The conversation is a JSON array
 * that starts with the instruction files and the question, and grows by the model's reply and our
 * result each round; the whole array is sent every time. Each round compares the sharing rules,
 * logs the request, sends it over the key or subscription transport and reads the reply as one
 * operation. An answer with known citations ends the loop, while a read runs under the catalogue's
 * and notes' locks. The caller's snapshot collects the sources and delivered files that the final
 * answer is built from.
 */
#include "engine/assistant/conversation.h"

#include <optional>
#include <variant>

#include "engine/assistant/answer_reader.h"
#include "engine/assistant/claude_program.h"
#include "engine/assistant/operations.h"
#include "engine/assistant/request_log.h"
#include "engine/search/search_index.h"
#include "platform/process.h"
#include "platform/scratch_folder.h"

namespace tamsel::assistant {

namespace fs = std::filesystem;

// Both arrays are created before they are filled, so an answer without sources or warnings still
// has the members, as empty lists.
json::Value AssistantAnswer::to_value() const {
    json::Value value = json::Value::object();
    value["readmes"] = readmes;
    value["sources"] = json::Value::array();
    for (auto const& source : sources)
        value["sources"].push_back(source.to_value());
    value["text"] = text;
    value["warnings"] = json::Value::array();
    for (auto const& warning : warnings)
        value["warnings"].push_back(refusal_to_value(warning));
    return value;
}

namespace {

// Changes the snapshot: a file is marked as delivered when it is put into the message, and the
// accepted answer later lists its readmes from that set.
json::Value opening_message(SharingSnapshot& snapshot) {
    json::Value instructions = json::Value::array();
    for (auto const& entry : readme_entries_to_send(snapshot)) {
        instructions.push_back(readme_to_value(entry));
        snapshot.delivered_readmes.insert(entry.path);
    }
    return json::Value{{"deeper_readmes_deferred", snapshot.deeper_readmes_deferred},
                       {"readme_instructions", std::move(instructions)}};
}

// The fresh snapshot serves the comparison only and is then dropped. The question keeps its own,
// because that one holds the sources numbered so far.
Result<void> check_sharing_unchanged(SharingSnapshot const& snapshot, Library& library) {
    auto fresh = TRY(sharing_snapshot(library));
    if (!same_sharing_rules(fresh, snapshot))
        return failure(sharing_changed_text);
    return {};
}

// One read operation under the catalogue's lock and then the notes' lock. A first search of
// a module builds its index beforehand, with neither lock held, so the window's own reading
// does not wait for the build; the operation then finds the index ready.
Result<json::Value> run_read_operation(SharingSnapshot& snapshot, Request const& request,
                                       Library& library, QuestionContext& context) {
    fs::path const index_folder = context.data_folder / "assistant-search";
    auto indexable = context.modules.with_lock(
        [&](Modules& modules) { return indexable_module(snapshot, modules, request); });
    // The outer test fails when the lock could not be taken, the inner one when the request is no
    // module search or the module may not be shared. Either way there is nothing to build, and the
    // operation below reports the failure.
    if (indexable && *indexable) {
        CancelFlag never_cancelled = false;
        // A failed build is left for the operation itself to report.
        (void)build_search_index(**indexable, index_folder, never_cancelled, [](std::uint64_t) {});
    }
    // The catalogue's lock is taken before the notes' lock. Code that holds both must keep this
    // order, or two threads could each wait for the other's lock.
    return context.modules.with_lock([&](Modules& modules) -> Result<json::Value> {
        return context.personal.with_lock([&](notes::NotesStore& notes) {
            return assistant_request(snapshot, request, library, notes, modules, index_folder);
        });
    });
}

// The reply to the conversation text through the connection's transport.
Result<std::string> transport_reply(QuestionContext const& context, json::Value const& payload,
                                    std::string const& conversation) {
    // Key mode sends only `payload` and leaves `conversation` unused; subscription mode does the
    // reverse, and its payload is null.
    if (context.connection.mode == "key")
        return company_chat(context.hosts, context.company, context.key, payload,
                            context.chat_limit);
    return subscription_reply(context, conversation);
}

}  // namespace

Result<std::string> subscription_reply(QuestionContext const& context,
                                       std::string const& conversation) {
    if (context.company != "anthropic" || !claude_version())
        return failure(subscription_unavailable_text);
    // The isolation check must pass before the conversation is handed to the program; its failure
    // ends the call with nothing sent.
    TRY(check_claude_isolation(context.assistant_folder, context.connection.model,
                               context.program_limit));
    // Whatever the program leaves in its folder goes with the folder, on every path.
    auto folder = TRY(platform::ScratchFolder::create(fs::temp_directory_path(), "tamsel-claude-"));
    auto program = platform::find_program("claude");
    if (!program)
        return failure(claude_missing_text);
    auto output = TRY(
        run_connection_program(claude_command(*program, folder.path(), context.connection.model),
                               conversation, context.program_limit));
    auto reply = TRY(json::parse(output));
    if (reply.is_object()) {
        // The error flag is judged before the text: {"is_error":true,"result":"x"} is a failure
        // although it has a result. A missing flag, or one that is not a boolean, counts as no
        // error. A result that is not a string falls through to the empty-reply text.
        auto is_error = reply.find("is_error");
        if (is_error != reply.end() && is_error->is_boolean() && is_error->get<bool>())
            return failure(claude_no_answer_text);
        auto result = reply.find("result");
        if (result != reply.end() && result->is_string())
            return result->get<std::string>();
    }
    return failure(claude_empty_reply_text);
}

// Two kinds of trouble are kept apart. A failed sharing check, log write or transport ends the
// question with that error, while an unusable reply or a failed read only spends the round.
Result<AssistantAnswer> run_assistant_conversation(SharingSnapshot& snapshot,
                                                   std::string const& question, Library& library,
                                                   QuestionContext& context) {
    json::Value conversation = json::Value::array();
    conversation.push_back(opening_message(snapshot));
    conversation.push_back(json::Value{{"question", question}});
    json::Value const refusal = json::Value{{"refused", refusal_message_text}};
    bool const by_key = context.connection.mode == "key";

    for (int round = 0; round < max_rounds; ++round) {
        TRY(check_sharing_unchanged(snapshot, library));
        std::string const text = json::to_compact(conversation);
        // The compact text is measured in bytes before anything is logged or sent. Exactly 240,000
        // bytes still pass.
        if (text.size() > max_conversation_bytes)
            return failure(context_limit_text);

        json::Value payload;
        // The round number comes from the context and not from the loop, so it counts records
        // actually written, starting at 0. The API key is put into no member of the record.
        json::Value record{{"kind", "request"},
                           {"question", question},
                           {"round", context.request_records},
                           {"transport", context.connection.mode}};
        if (by_key) {
            payload = company_payload(context.company, context.connection.model, text);
            record["endpoint"] = company_chat_address(context.hosts, context.company);
            record["payload"] = payload;
        } else {
            record["endpoint"] = claude_endpoint;
            record["payload"] = json::Value{{"stdin", text}, {"system", assistant_system_prompt}};
        }
        // Logging comes before sending, and a failed write ends the question here, so no request
        // leaves without its record. The counter moves only after a successful write.
        TRY(append_request_log(context.assistant_folder, context.company, record));
        ++context.request_records;

        auto reply = TRY(transport_reply(context, payload, text));

        // Stays empty when the reply is not an operation, when an answer cites an unknown source
        // and when a read fails. The three then look alike to the model.
        std::optional<json::Value> result;
        if (auto request = read_model_reply(reply)) {
            if (auto const* answer = std::get_if<Request::Answer>(&request->operation)) {
                if (auto sources = cited_sources(*answer, snapshot.sources)) {
                    return AssistantAnswer{
                        .text = answer->text,
                        .sources = std::move(*sources),
                        .readmes = {snapshot.delivered_readmes.begin(),
                                    snapshot.delivered_readmes.end()},
                        .warnings = snapshot.refusals,
                    };
                }
            } else if (auto read = run_read_operation(snapshot, *request, library, context)) {
                result = std::move(*read);
            }
        }
        // Each unfinished round adds two entries: the first request carries 2 and the sixth 2 + 5
        // * 2 = 12. The refusal is copied rather than moved because later rounds may need it
        // again.
        conversation.push_back(json::Value{{"assistant", reply}});
        conversation.push_back(result ? std::move(*result) : refusal);
    }
    // A read made in the sixth round is appended but not sent, so at most five reads can come
    // before an answer.
    return failure(round_limit_text);
}

}  // namespace tamsel::assistant
