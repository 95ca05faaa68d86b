/*
 * Builds the JSON in which quoted text reaches the model, cutting long text by characters rather
 * than bytes and keeping the shape of each reply fixed.
 */
#include "engine/assistant/source.h"

#include "base/text.h"

namespace tamsel::assistant {

json::Value Source::to_value() const {
    json::Value value = json::Value::object();
    value["id"] = id;
    value["label"] = label;
    value["target"] = target;
    value["text"] = text;
    return value;
}

std::string cut_source_text(std::string_view text) {
    std::size_t offset = 0;
    for (std::size_t characters = 0; offset < text.size(); ++characters) {
        // Tested only while bytes remain, so a text of exactly 12,000 characters comes back whole;
        // 12,001 two-byte characters are cut at offset 24,000.
        if (characters == max_source_characters)
            return std::string(text.substr(0, offset));
        auto decoded = decode_utf8(text, offset);
        offset += decoded ? decoded->length : 1;
    }
    return std::string(text);
}

json::Value catalog_envelope(json::Value entries) {
    json::Value value = json::Value::object();
    // Anything but an array, null included, is replaced by an empty array.
    value["quoted_data"] = entries.is_array() ? std::move(entries) : json::Value::array();
    return value;
}

json::Value read_envelope(json::Value instructions, json::Value quoted_data) {
    json::Value value = json::Value::object();
    value["instructions"] =
        instructions.is_array() ? std::move(instructions) : json::Value::array();
    value["quoted_data"] = quoted_data.is_array() ? std::move(quoted_data) : json::Value::array();
    return value;
}

}  // namespace tamsel::assistant
