#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::document_reader {

// Pictures are refused past these, from their header, before anything is decoded.
inline constexpr std::uint32_t picture_side_limit = 20000;        // pixels a side
inline constexpr std::uint64_t picture_memory_limit = 134217728;  // bytes, 128 MiB

// A decoded picture in any sample layout: 1 to 4 channels (grey, grey and alpha, RGB, RGBA)
// of 8-bit, 16-bit or 32-bit floating-point samples in the machine's byte order, rows top to
// bottom without gaps.
struct Picture {
    enum class Sample { U8, U16, F32 };
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 3;
    Sample sample = Sample::U8;
    std::vector<std::uint8_t> samples;
};

// Decodes a PNG, JPEG, TIFF or BMP picture, its format told by its first bytes. A side above 20,000
// pixels fails with "Picture dimensions exceed the reading limit" and more than 128 MiB of samples
// with "Picture memory exceeds the reading limit", both from the header; what cannot be decoded
// fails with "Could not decode picture".
Result<Picture> decode_picture(std::string_view bytes);

// The picture as 8-bit RGB: grey copied into the three channels, wider samples scaled, alpha
// dropped without blending.
std::vector<std::uint8_t> to_rgb8(Picture const& picture);

}  // namespace tamsel::document_reader
