#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tamsel::assistant {

// The company's log in the assistant folder: "{company}.jsonl".
std::filesystem::path request_log_path(std::filesystem::path const& folder,
                                       std::string_view company);

// Appends the record as one compact line (members in byte order of their names at every
// depth) and flushes it to disk before returning, so a request whose record cannot be written
// is never sent. A failure is the operating system's error; bytes already written stay.
// Callers build records without the API key: the key only ever travels in request headers.
Result<void> append_request_log(std::filesystem::path const& folder, std::string_view company,
                                json::Value const& record);

// Makes the file exist and be empty.
Result<void> clear_request_log(std::filesystem::path const& path);

inline constexpr char const* log_not_text_text = "The request log is not UTF-8 text";

// The whole log, or the empty text when there is none yet; a log that is not UTF-8 fails.
Result<std::string> read_request_log(std::filesystem::path const& path);

}  // namespace tamsel::assistant
