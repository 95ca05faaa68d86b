#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tamsel::assistant {

// How many characters (Unicode scalar values) of quoted text one source carries.
inline constexpr std::size_t max_source_characters = 12000;

// One numbered piece of quoted data that a read operation hands to the model and that the
// answer cites by its id.
struct Source {
    std::string id;      // "1", "2", ... within one question
    std::string label;   // a short name of what was quoted
    json::Value target;  // {"kind": "document"|"verse"|"note", ...}
    std::string text;    // at most max_source_characters characters

    // {"id","label","target","text"}
    json::Value to_value() const;

    bool operator==(Source const&) const = default;
};

// The text cut after its 12,000th character, never inside a character. Invalid bytes count
// as one character each.
std::string cut_source_text(std::string_view text);

// The reply of the catalog operation: {"quoted_data": entries}.
json::Value catalog_envelope(json::Value entries);

// The reply of every other read operation: {"instructions": [...], "quoted_data": [...]},
// both always present.
json::Value read_envelope(json::Value instructions, json::Value quoted_data);

}  // namespace tamsel::assistant
