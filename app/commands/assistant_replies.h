#pragma once

#include <string>
#include <vector>

#include "engine/assistant/assistant_actions.h"
#include "engine/assistant/conversation.h"

// The replies of the assistant's actions, written from the engine's typed results. Each is
// compact JSON with object members in ascending order of their names.
namespace tamsel::commands {

// "ask": {"readmes":[path],"sources":[{"id","label","target","text"}],"text",
// "warnings":[{"folder","path","reason"}]}.
std::string assistant_answer_reply(assistant::AssistantAnswer const& answer);

// "models": {"models":[{"id","name"}],"note"}.
std::string assistant_models_reply(assistant::ModelsReply const& reply);

// "settings": [{"company","connection":{"acknowledged","enabled","mode","model"},
// "program_present","sign_in","subscription","subscription_note"}], "openai" first.
std::string assistant_settings_reply(std::vector<assistant::SettingsEntry> const& entries);

// "save", "log" and the sign-in actions: one JSON string.
std::string assistant_text_reply(std::string const& text);

}  // namespace tamsel::commands
