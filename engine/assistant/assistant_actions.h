#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"
#include "engine/assistant/company_api.h"
#include "engine/assistant/connections.h"
#include "engine/assistant/conversation.h"
#include "engine/assistant/request_lock.h"
#include "engine/assistant/sign_in.h"
#include "engine/library/modules.h"
#include "engine/notes/notes_store.h"

namespace tamsel::assistant {

inline constexpr char const* connect_first_text = "Connect this company first";
inline constexpr char const* assistant_off_text =
    "This assistant is off or its caution has not been acknowledged";
inline constexpr char const* enter_question_text = "Enter a question";
inline constexpr char const* question_size_text = "Question must be between 1 and 8000 bytes";
inline constexpr char const* acknowledge_first_text = "Read and acknowledge the caution first";
inline constexpr char const* enter_model_text = "Enter a valid model name";
inline constexpr char const* not_isolated_text =
    "This subscription program has not passed isolation checks";
inline constexpr char const* invalid_key_text = "Invalid key";
inline constexpr char const* subscription_only_claude_text =
    "Only the Claude program is supported for subscriptions";

inline constexpr std::size_t max_question_bytes = 8000;
// A key given in a call; storing it then has the keyring's own, smaller limit.
inline constexpr std::size_t max_given_key_bytes = 8192;

// The assistant's managed state: its folder (connections, the isolation cache and the
// request logs), the running sign-in program and the lock that lets one action run at a time.
struct Assistant {
    explicit Assistant(std::filesystem::path folder) : folder(std::move(folder)) {}
    Assistant(Assistant const&) = delete;
    Assistant& operator=(Assistant const&) = delete;

    std::filesystem::path const folder;
    SignInSlot sign_in;
    RequestLock request_lock;
};

// What a question reads besides the assistant's own files.
struct QuestionStates {
    std::filesystem::path data_folder;  // of the document library and "assistant-search"
    Guarded<Modules>& modules;
    Guarded<notes::NotesStore>& personal;
    CompanyHosts hosts;
    std::chrono::milliseconds chat_limit = chat_time_limit;
    std::chrono::milliseconds program_limit = program_time_limit;
};

// The company's connection, or its default one: mode "key", off, not acknowledged, and the
// company's usual model.
Connection connection_or_default(Connections const& connections, std::string_view company);

// "ask": checks the connection and the question, takes the sharing snapshot, logs withheld
// instruction files, reads the key in mode "key", runs the question and logs its answer.
Result<AssistantAnswer> ask_question(Assistant const& assistant, Connections const& connections,
                                     std::string_view company,
                                     std::optional<std::string> const& question,
                                     QuestionStates const& states);

// "save": checks and writes the connection (and stores a given key), then tries it. The
// outcome of the try is the reply text; a failed try leaves the connection saved.
Result<std::string> save_connection(Assistant const& assistant, Connections connections,
                                    std::string_view company, json::Value const& connection,
                                    std::optional<std::string> const& key,
                                    CompanyHosts const& hosts);

// The model picker's list and the note under it.
struct ModelsReply {
    std::vector<ModelEntry> models;
    std::string note;
};

// "models": the subscription's three families, or the company's list for the given key (else
// the stored one); no key or a failed list is a note, not an error.
Result<ModelsReply> list_models(Assistant const& assistant, std::string_view company,
                                std::optional<std::string> const& mode,
                                std::optional<std::string> const& key, CompanyHosts const& hosts);

// One company's entry of the connection settings view.
struct SettingsEntry {
    std::string company;
    Connection connection;
    bool subscription = false;     // an accepted Claude Code program is installed
    bool program_present = false;  // "claude" is on the search path
    std::string sign_in;
    std::string subscription_note;
};

// "openai" first, then "anthropic"; only Anthropic's entry runs the Claude program.
std::vector<SettingsEntry> assistant_settings_view(Connections const& connections);

}  // namespace tamsel::assistant
