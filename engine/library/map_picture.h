#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel {

// Limits on the pictures of map resources: they are decoded and shown whole, so both the
// file and the pixel count are bounded.
inline constexpr std::size_t max_picture_bytes = 20'000'000;
inline constexpr std::uint64_t max_picture_pixels = 40'000'000;

// Checks a picture data URI: one of the three image prefixes, Base64 that decodes, a PNG,
// JPEG or GIF within the limits above. Returns the first failure.
Result<void> validate_map_picture(std::string_view data_uri);

}  // namespace tamsel
