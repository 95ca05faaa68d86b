#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "engine/assistant/company_hosts.h"

namespace tamsel::assistant {

// Sent unchanged with every request of both transports: as "system" to Anthropic, as the
// first message to OpenAI, and to the Claude Code program as its system prompt. 988 bytes.
extern std::string_view const assistant_system_prompt;

inline constexpr char const* company_unreachable_text = "Could not connect to the company";
inline constexpr char const* company_status_text = "Company returned status ";
inline constexpr char const* company_refused_key_text = "The company did not accept this key";
inline constexpr char const* company_unreadable_text = "Company returned an unreadable response";
inline constexpr char const* company_no_text_text = "Company returned no text answer";
inline constexpr char const* company_no_answer_text = "Company returned no answer";
inline constexpr char const* company_empty_answer_text = "Company returned an empty answer";
inline constexpr char const* company_no_models_text =
    "The company listed no chat models for this key";

inline constexpr std::size_t max_chat_reply_bytes = 1'000'000;
inline constexpr std::size_t max_model_list_bytes = 2'000'000;
inline constexpr std::chrono::milliseconds chat_time_limit{90'000};
inline constexpr std::chrono::milliseconds model_list_time_limit{30'000};

// Where a company's chat requests and its model list go, as the request log names them:
// "/v1/messages" or "/v1/chat/completions", and "/v1/models" (with "?limit=1000" for
// Anthropic), on the company's host. Any id but "anthropic" gets OpenAI's.
std::string company_chat_address(CompanyHosts const& hosts, std::string_view company);
std::string company_models_address(CompanyHosts const& hosts, std::string_view company);

// The chat request body: for "anthropic" {"max_tokens":1800,"messages":[{"content":
// conversation,"role":"user"}],"model":model,"system":prompt}; for any other id the OpenAI
// form {"messages":[{system prompt},{conversation}],"model":model}. Members ascend by name.
json::Value company_payload(std::string_view company, std::string_view model,
                            std::string_view conversation);

// Sends one chat request and returns the answer text exactly as received. Nothing is
// retried; no proxy is used and no redirect followed; `limit` bounds the whole exchange. The
// status is judged before the body is read. No error text holds the key.
Result<std::string> company_chat(CompanyHosts const& hosts, std::string_view company,
                                 std::string_view key, json::Value const& body,
                                 std::chrono::milliseconds limit = chat_time_limit);

// One entry of the model picker.
struct ModelEntry {
    std::string id;
    std::string name;  // the company's display name, else the id

    // {"id","name"}, in this order.
    json::Ordered to_value() const;
    bool operator==(ModelEntry const&) const = default;
};

// The company's chat models for this key: every valid id for Anthropic in the reply's order;
// for OpenAI the chat families only, newest first.
Result<std::vector<ModelEntry>> company_models(
    CompanyHosts const& hosts, std::string_view company, std::string_view key,
    std::chrono::milliseconds limit = model_list_time_limit);

}  // namespace tamsel::assistant
