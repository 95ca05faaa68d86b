/*
 * Writes the assistant's typed results as compact JSON text. Each function builds a JSON value
 * first and leaves quoting and escaping to json::to_compact, so names and notes may hold any
 * punctuation.
 */
#include "app/commands/assistant_replies.h"

#include "base/json.h"

namespace tamsel::commands {

std::string assistant_answer_reply(assistant::AssistantAnswer const& answer) {
    return json::to_compact(answer.to_value());
}

std::string assistant_models_reply(assistant::ModelsReply const& reply) {
    // Starting from an explicit array makes an empty model list come out as [] and not as null.
    json::Value models = json::Value::array();
    for (auto const& model : reply.models)
        models.push_back(json::Value{{"id", model.id}, {"name", model.name}});
    return json::to_compact(json::Value{{"models", std::move(models)}, {"note", reply.note}});
}

// Entries keep the order the caller gives them; nothing is sorted here.
std::string assistant_settings_reply(std::vector<assistant::SettingsEntry> const& entries) {
    json::Value view = json::Value::array();
    for (auto const& entry : entries) {
        auto const& connection = entry.connection;
        view.push_back(json::Value{{"company", entry.company},
                                   {"connection",
                                    {{"acknowledged", connection.acknowledged},
                                     {"enabled", connection.enabled},
                                     {"mode", connection.mode},
                                     {"model", connection.model}}},
                                   {"program_present", entry.program_present},
                                   {"sign_in", entry.sign_in},
                                   {"subscription", entry.subscription},
                                   {"subscription_note", entry.subscription_note}});
    }
    return json::to_compact(view);
}

// The text becomes a JSON string, quotes included: Saved is sent as "Saved", and line breaks in a
// log are escaped.
std::string assistant_text_reply(std::string const& text) {
    return json::to_compact(json::Value(text));
}

}  // namespace tamsel::commands
