#pragma once

#include <optional>
#include <string_view>

namespace tamsel {

// The pattern that typed references must match as a whole. Case does not matter, white
// space is any Unicode white space and a digit any Unicode decimal digit. Group 1 is the
// book text (lazy, so it is the shortest text that lets the rest match), then the chapter,
// the verse after a colon or a space, and the end verse after a hyphen.
inline constexpr std::string_view reference_pattern =
    R"((?i)^\s*([1-6]?\s*[a-z][a-z0-9 .]*?)\s*(\d+)(?:\s*[: ]\s*(\d+)(?:\s*-\s*(\d+))?)?\s*$)";

// The groups of a match, as pieces of the matched text.
struct ReferenceMatch {
    std::string_view book;
    std::string_view chapter;
    std::optional<std::string_view> verse;
    std::optional<std::string_view> end_verse;
};

// Matches the whole text against `reference_pattern` with the groups a leftmost-first
// engine gives. The pattern is matched by a dedicated matcher in time linear in the text:
// a backtracking engine takes quadratic time on long runs of digits, and the texts come
// from module files and other outside sources. It holds no state and is safe on any thread.
// Bytes that are not valid UTF-8 match only as characters outside every class.
std::optional<ReferenceMatch> match_reference_pattern(std::string_view text);

}  // namespace tamsel
