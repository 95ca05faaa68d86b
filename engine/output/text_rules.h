#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::output {

// The script class of a character picks the output font of its run: 1 for the Hebrew block
// (U+0590 to U+05FF), 2 for the Syriac block (U+0700 to U+074F), 0 for everything else.
int script_class(char32_t character);

struct ScriptRun {
    int script = 0;
    std::string text;
    bool operator==(ScriptRun const&) const = default;
};

// The line cut into runs of characters of one script class, in typed order; an empty line
// gives no runs. Invalid UTF-8 bytes count as class 0.
std::vector<ScriptRun> split_script_runs(std::string_view line);

// The first-letter direction rule: a line is right-to-left when its first character with the
// Unicode Alphabetic property lies in U+0590 to U+08FF (Hebrew, Arabic, Syriac, Thaana, NKo,
// Samaritan, Mandaic and the Arabic supplements). No letter at all means left-to-right.
bool is_right_to_left(std::string_view line);

// True when the line holds a character of the Syriac block.
bool has_syriac(std::string_view line);

// & < > " ' as entities, & first; nothing else changes.
std::string escape_xml(std::string_view text);
void append_escaped_xml(std::string& out, std::string_view text);
void append_escaped_xml(std::string& out, char c);

}  // namespace tamsel::output
