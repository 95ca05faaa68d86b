#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::shell {

// Unattended runs answer the file chooser from TAMSEL_TEST_PICK instead of a dialog: its
// non-empty lines, in order, whatever kind of chooser was asked for.

// The lines of `value` split at each LF (a CR right before it goes with it), empty lines
// dropped, everything else unchanged. Invalid UTF-8 is replaced.
std::vector<std::string> split_test_pick(std::string_view value);

// The answer from TAMSEL_TEST_PICK when it is set (even to an empty value), else nothing.
// The shell's open_files() and choose_folder() answer from it on their own; a chooser
// command that must return every line whatever kind it was asked for checks this first,
// before it looks at the kind.
std::optional<std::vector<std::string>> test_pick_answer();

}  // namespace tamsel::shell
