#pragma once

#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tamsel::notes {

// The folder of every imported e-Sword topic note.
inline constexpr char const* imported_topics_folder = "Imported e-Sword topics";

// The editor nodes of a topic's markup (the stored markup that its rich text converts to):
// text runs with their bold and italic marks, and a line break for each `br` and before each
// `p`, `h` or `l` that does not open the note. Other elements add nothing but their content.
// Fails with the XML reader's message when the markup is not well-formed.
Result<json::Value> topic_xml_to_document(std::string_view markup);

}  // namespace tamsel::notes
