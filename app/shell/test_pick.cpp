/*
 * Turns the text of an environment variable into the file chooser's answer; an unset variable
 * gives nothing, an empty one an empty list.
 */
#include "app/shell/test_pick.h"

#include <cstdlib>

#include "base/text.h"

namespace tamsel::shell {

std::vector<std::string> split_test_pick(std::string_view value) {
    std::string const text = to_valid_utf8(value);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // After a final LF `start` equals the size, which gives one empty last line that is dropped.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        bool const last = end == std::string::npos;
        std::string_view line(text.data() + start, (last ? text.size() : end) - start);
        // "a\r\n\nb\r" gives "a" and "b\r": a CR with no LF after it stays.
        if (!last && line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty())
            lines.emplace_back(line);
        if (last)
            break;
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<std::string>> test_pick_answer() {
    char const* value = std::getenv("TAMSEL_TEST_PICK");
    if (!value)
        return std::nullopt;
    return split_test_pick(value);
}

}  // namespace tamsel::shell
