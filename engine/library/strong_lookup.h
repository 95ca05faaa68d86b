#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel {

class Modules;

// The built-in Hebrew lexicon that ships in the built-in folder. A module counts as that
// lexicon when its id is this id or its title contains this title, so that a copy the user
// installs from the same source is treated alike.
inline constexpr std::string_view builtin_hebrew_lexicon_id = "strongs-real-hebrew";
inline constexpr std::string_view builtin_hebrew_lexicon_title = "Strongs Real Hebrew";

inline constexpr char const* invalid_strong_number_text = "Invalid Strong\u2019s number";

// One module's contribution to a lookup.
struct LexiconAnswer {
    std::string title;
    bool builtin_lexicon = false;
    std::vector<std::string> entries;  // markup of every matching entry, in query order
};

// The lexicon article for a Strong's number ("H" or "G" and digits, taken exactly as given)
// from the listed dictionaries and lexicons, as one piece of stored markup: the first user
// lexicon that knows the number, with the built-in Hebrew lexicon's entries after it under
// headings, or, when no module knows the number, a notice saying so. The caller holds the
// catalogue's lock. A malformed number, a query error or invalid stored markup fails the
// whole lookup.
Result<std::string> lookup_lexicon(Modules& modules, std::string_view number);

// One answer as markup. The built-in Hebrew lexicon always gets a heading with its title and
// all its entries; another module gives its first entry, headed only when `several`.
std::string render_lexicon_module(LexiconAnswer const& answer, bool several);

}  // namespace tamsel
