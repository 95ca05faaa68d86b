#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"
#include "engine/assistant/company_api.h"
#include "engine/assistant/connection_program.h"
#include "engine/assistant/connections.h"
#include "engine/assistant/sharing.h"
#include "engine/assistant/source.h"
#include "engine/documents/library_database.h"
#include "engine/library/modules.h"
#include "engine/notes/notes_store.h"

namespace tamsel::assistant {

inline constexpr char const* sharing_changed_text = "Library sharing rules changed; ask again";
inline constexpr char const* context_limit_text =
    "The instructions and results exceed the safe context limit; narrow the library or question";
inline constexpr char const* round_limit_text =
    "Assistant reached the six-round limit; ask a narrower question";
inline constexpr char const* subscription_unavailable_text =
    "Subscription isolation is unavailable";
inline constexpr char const* claude_no_answer_text =
    "Claude did not answer; check its sign-in separately";
inline constexpr char const* claude_empty_reply_text = "Claude returned no answer";
inline constexpr char const* module_catalog_unavailable_text = "Module catalog unavailable";
inline constexpr char const* notes_unavailable_text = "Notes unavailable";

// The only thing the model hears of a refused reply or operation; why it was refused stays
// with us, so a made-up path or key learns nothing about what exists.
inline constexpr char const* refusal_message_text =
    "Operation refused or source unavailable. Use only documented reads of shared application "
    "data and source numbers already supplied.";

// Each question's bounds: every round sends the whole conversation again, so these two are
// all that limit its size and its number of requests.
inline constexpr int max_rounds = 6;
inline constexpr std::size_t max_conversation_bytes = 240'000;

// The endpoint of request records sent to the Claude Code program.
inline constexpr char const* claude_endpoint = "official Claude Code";

// The accepted answer of a question.
struct AssistantAnswer {
    std::string text;                     // the model's answer text, unchanged
    std::vector<Source> sources;          // the cited sources, in the order they were made
    std::vector<std::string> readmes;     // instruction files given to the model, ascending
    std::vector<ReadmeRefusal> warnings;  // instruction files withheld, in snapshot order

    // {"readmes","sources","text","warnings"}
    json::Value to_value() const;
};

// What one question runs with besides its snapshot, question and library. The states stay
// alive for the question; the loop takes the catalogue's lock and then the notes' for each
// read operation only, never while the model is asked.
struct QuestionContext {
    std::string company;
    Connection connection;
    std::string key;  // mode "key" only; it goes into request headers and nowhere else
    std::filesystem::path assistant_folder;
    std::filesystem::path data_folder;  // its "assistant-search" holds the question's indexes
    CompanyHosts hosts;
    Guarded<Modules>& modules;
    Guarded<notes::NotesStore>& personal;
    // "request" records written for this question; the next one's round.
    std::uint32_t request_records = 0;
    std::chrono::milliseconds chat_limit = chat_time_limit;
    std::chrono::milliseconds program_limit = program_time_limit;
};

// Asks the model until it gives an answer whose citations name sources of this question, for
// at most six rounds. Each round first takes a fresh snapshot and ends the question when the
// sharing rules differ from `snapshot`'s, then logs the request and only then sends it. A
// reply that is not one operation, an unknown citation and a failed read are refusals: the
// round is spent and the model sees only the refusal message. The snapshot's sources and
// delivered instruction files grow as operations run.
Result<AssistantAnswer> run_assistant_conversation(SharingSnapshot& snapshot,
                                                   std::string const& question, Library& library,
                                                   QuestionContext& context);

// The Claude Code program's reply to one conversation: its version checked and isolation
// proven first, then a run in a fresh temporary folder that is removed on every path.
Result<std::string> subscription_reply(QuestionContext const& context,
                                       std::string const& conversation);

}  // namespace tamsel::assistant
