#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace tamsel {

inline constexpr char const* empty_integer_text = "cannot parse integer from empty string";
inline constexpr char const* invalid_digit_text = "invalid digit found in string";
inline constexpr char const* integer_too_large_text = "number too large to fit in target type";

// Unsigned decimal numbers of typed texts (references, numbering texts, configuration
// values). One leading "+" is allowed; anything else but ASCII digits is an invalid digit.
Result<std::uint32_t> parse_u32(std::string_view text);
Result<std::uint64_t> parse_u64(std::string_view text);

}  // namespace tamsel
