#include "base/integer.h"

#include <limits>

namespace tamsel {
namespace {

template <typename Unsigned>
Result<Unsigned> parse_unsigned(std::string_view text) {
    if (text.empty())
        return failure(empty_integer_text);
    if (text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return failure(invalid_digit_text);
    // Digits are taken from the left and the first fault decides the message: "99999999999x"
    // is too large, "12x99999999999" has an invalid digit.
    Unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return failure(invalid_digit_text);
        Unsigned digit = static_cast<Unsigned>(c - '0');
        if (value > (std::numeric_limits<Unsigned>::max() - digit) / 10)
            return failure(integer_too_large_text);
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

Result<std::uint32_t> parse_u32(std::string_view text) {
    return parse_unsigned<std::uint32_t>(text);
}
Result<std::uint64_t> parse_u64(std::string_view text) {
    return parse_unsigned<std::uint64_t>(text);
}

}  // namespace tamsel
