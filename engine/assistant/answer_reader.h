#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/assistant/request.h"
#include "engine/assistant/source.h"

namespace tamsel::assistant {

inline constexpr char const* unsupported_operation_text = "Unsupported operation";
inline constexpr char const* unknown_citation_text = "Unknown citation";

// Reads one reply of the model as exactly one operation: Unicode white space around it is
// allowed, anything else before or after it is not. Fails with "Unsupported operation", the
// reader's own complaint kept as its cause for tests (it is never shown to the model).
Result<Request> read_model_reply(std::string_view reply);

// The sources an answer cites, in the order they were made, each once. Every citation must
// be the id of one of `sources` exactly, else "Unknown citation".
Result<std::vector<Source>> cited_sources(Request::Answer const& answer,
                                          std::vector<Source> const& sources);

}  // namespace tamsel::assistant
