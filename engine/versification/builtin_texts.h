#pragma once

#include <span>
#include <string_view>

namespace tamsel {

// One numbering text shipped inside the program, exactly as its .vrs file holds it.
struct BuiltinText {
    std::string_view code;
    std::string_view text;
};

// The shipped texts in the order org, eng, lxx, vul, rsc, rso. The definition is generated
// by the build from the files in engine/versification/data.
std::span<BuiltinText const> builtin_texts();

}  // namespace tamsel
