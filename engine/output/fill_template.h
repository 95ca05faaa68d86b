#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tamsel::output {

// The fixed XML pieces of the office formats are written as templates with {0}, {1} and {2}
// standing for values; every other character is copied as it is. A placeholder's number
// picks the value, so one value may appear several times.
inline std::string fill_template(std::string_view pattern,
                                 std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size() + 64);
    for (std::size_t index = 0; index < pattern.size(); ++index) {
        char c = pattern[index];
        if (c == '{' && index + 2 < pattern.size() && pattern[index + 2] == '}' &&
            pattern[index + 1] >= '0' && pattern[index + 1] <= '9') {
            auto value = static_cast<std::size_t>(pattern[index + 1] - '0');
            if (value < values.size()) {
                out += values.begin()[value];
                index += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace tamsel::output
