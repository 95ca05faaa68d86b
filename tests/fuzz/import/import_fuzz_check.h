#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/result.h"
#include "engine/library/module_content.h"
#include "engine/markup/stored_markup.h"

namespace tamsel::fuzz {

// What every import must give: a failure with a message, or content whose every markup
// fragment is stored markup (apart from what only the module writer judges: Strong's numbers,
// reference targets and nesting past the depth limit, which it refuses with a clear message).
inline void check_markup(std::string const& markup) {
    auto const valid = validate_markup(markup);
    if (valid)
        return;
    auto const message = valid.error().render();
    if (message.starts_with("Invalid Strong") || message.starts_with("Invalid scripture") ||
        message.starts_with("Unknown book") || message.starts_with("Invalid reference") ||
        message.starts_with("Stored markup is nested more than"))
        return;
    std::fprintf(stderr, "import gave markup that is not stored markup: %s\n%s\n", message.c_str(),
                 markup.c_str());
    std::abort();
}

inline void check_import(Result<void> const& result, ModuleContent const& content) {
    if (!result) {
        if (result.error().render().empty()) {
            std::fprintf(stderr, "import failed without a message\n");
            std::abort();
        }
        return;
    }
    for (auto const& verse : content.verses) {
        check_markup(verse.markup);
        for (auto const& note : verse.notes)
            check_markup(note.markup);
        for (auto const& heading : verse.headings)
            check_markup(heading);
    }
}

}  // namespace tamsel::fuzz
