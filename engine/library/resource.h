#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tamsel {

// A study companion record of a module: a harmony section with its passages, or a map with
// its picture. Stored as compact JSON in the module's `resources` table.
struct Resource {
    std::string key;  // not empty; unique within the module
    std::string title;
    std::string markup;
    std::optional<std::string> picture;  // a data URI of a PNG, JPEG or GIF picture
    std::vector<std::string> passages;   // typed Scripture references

    // The first broken rule: empty key, invalid markup, a picture that is not a small
    // enough PNG, JPEG or GIF, or a passage that does not parse.
    Result<void> validate() const;

    // {"key":...,"title":...,"markup":...,"picture":text or null,"passages":[...]}.
    Result<std::string> to_json() const;

    bool operator==(Resource const&) const = default;
};

}  // namespace tamsel
