#include "engine/document_reader/picture.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/standard_error.h"

namespace tamsel::document_reader {
namespace {

struct DestroyPix {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixHandle = std::unique_ptr<PIX, DestroyPix>;

// The bytes that decoding a picture takes: the decoder's own rows, and the RGB copy that
// recognition reads.
std::uint64_t decoded_bytes(std::uint64_t width, std::uint64_t height, int bits_per_sample,
                            int samples_per_pixel) {
    std::uint64_t const bits =
        samples_per_pixel >= 3 ? 32 : std::uint64_t(bits_per_sample) * samples_per_pixel;
    std::uint64_t const row = (width * std::max<std::uint64_t>(bits, 1) + 31) / 32 * 4;
    return std::max(row * height, width * height * 3);
}

std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
    return std::uint32_t(static_cast<std::uint8_t>(bytes[at])) << 24 |
           std::uint32_t(static_cast<std::uint8_t>(bytes[at + 1])) << 16 |
           std::uint32_t(static_cast<std::uint8_t>(bytes[at + 2])) << 8 |
           std::uint32_t(static_cast<std::uint8_t>(bytes[at + 3]));
}

// The PNG with only the chunks that make up its picture. libpng allocates a chunk's declared
// length before reading it, and inflates compressed text without a bound, so a chunk that
// claims more than the file holds, or any ancillary chunk, never reaches it. Nothing when a
// chunk does not fit in the file.
std::optional<std::string> picture_chunks_only(std::string_view png) {
    constexpr std::size_t signature = 8;
    std::string kept(png.substr(0, signature));
    std::size_t at = signature;
    while (at + 12 <= png.size()) {
        std::uint32_t const length = big_endian_32(png, at);
        if (length > png.size() - at - 12)
            return std::nullopt;
        std::string_view const type = png.substr(at + 4, 4);
        if (type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND" || type == "tRNS")
            kept.append(png.substr(at, 12 + length));
        at += 12 + length;
        if (type == "IEND")
            return kept;
    }
    kept.append(png.substr(at));
    return kept;  // a file cut short is the decoder's to refuse, after the header's limits
}

}  // namespace

Result<Picture> decode_picture(std::string_view bytes) {
    // Leptonica reports every problem on standard error, which the host reads, and so do the
    // decoders under it (libjpeg, libtiff, giflib): it is pointed at /dev/null meanwhile.
    setMsgSeverity(L_SEVERITY_NONE);
    platform::QuietStandardError const quiet;
    auto const* data = reinterpret_cast<l_uint8 const*>(bytes.data());  // moves to a cleaned PNG
    l_int32 format = 0, width = 0, height = 0, bits_per_sample = 0, samples_per_pixel = 0,
            colour_map = 0;
    // Only formats whose header Leptonica reads without decoding the picture: for others (GIF,
    // WebP, JPEG 2000) reading the header decodes it whole, before any limit could be checked.
    l_int32 signature = 0;
    if (bytes.size() < 12 || findFileFormatBuffer(data, &signature) != 0 ||
        !(signature == IFF_PNG || signature == IFF_JFIF_JPEG || signature == IFF_BMP ||
          L_FORMAT_IS_TIFF(signature)))
        return failure("Could not decode picture");
    std::optional<std::string> png;
    if (signature == IFF_PNG) {
        png = picture_chunks_only(bytes);
        if (!png)
            return failure("Could not decode picture");
        bytes = *png;
        data = reinterpret_cast<l_uint8 const*>(bytes.data());
    }
    if (pixReadHeaderMem(data, bytes.size(), &format, &width, &height, &bits_per_sample,
                         &samples_per_pixel, &colour_map) != 0)
        return failure("Could not decode picture");
    if (width <= 0 || height <= 0 || std::uint32_t(width) > picture_side_limit ||
        std::uint32_t(height) > picture_side_limit)
        return failure("Picture dimensions exceed the reading limit");
    if (decoded_bytes(width, height, bits_per_sample, samples_per_pixel) > picture_memory_limit)
        return failure("Picture memory exceeds the reading limit");

    PixHandle pix(pixReadMem(data, bytes.size()));
    if (!pix)
        return failure("Could not decode picture");
    // The header may have told less than the decoder found.
    if (pixGetWidth(pix.get()) != width || pixGetHeight(pix.get()) != height)
        return failure("Could not decode picture");
    PixHandle rgb(pixConvertTo32(pix.get()));
    if (!rgb)
        return failure("Could not decode picture");
    pix.reset();

    Picture picture{static_cast<std::uint32_t>(width),
                    static_cast<std::uint32_t>(height),
                    3,
                    Picture::Sample::U8,
                    {}};
    picture.samples.resize(std::size_t(width) * height * 3);
    l_uint32 const* words = pixGetData(rgb.get());
    l_int32 const words_per_line = pixGetWpl(rgb.get());
    std::uint8_t* out = picture.samples.data();
    for (l_int32 y = 0; y < height; ++y) {
        l_uint32 const* line = words + std::size_t(y) * words_per_line;
        for (l_int32 x = 0; x < width; ++x) {
            l_uint32 const pixel = line[x];  // red, green, blue, alpha from the high byte down
            *out++ = static_cast<std::uint8_t>(pixel >> 24);
            *out++ = static_cast<std::uint8_t>(pixel >> 16);
            *out++ = static_cast<std::uint8_t>(pixel >> 8);
        }
    }
    return picture;
}

std::vector<std::uint8_t> to_rgb8(Picture const& picture) {
    std::size_t const pixels = std::size_t(picture.width) * picture.height;
    std::size_t const channels = picture.channels;
    if (picture.sample == Picture::Sample::U8 && channels == 3)
        return picture.samples;
    std::size_t const sample_size = picture.sample == Picture::Sample::U8    ? 1
                                    : picture.sample == Picture::Sample::U16 ? 2
                                                                             : 4;
    auto sample_at = [&](std::size_t index) -> std::uint8_t {
        std::size_t const offset = index * sample_size;
        if (offset + sample_size > picture.samples.size())
            return 0;
        std::uint8_t const* at = picture.samples.data() + offset;
        switch (picture.sample) {
            case Picture::Sample::U8:
                return *at;
            case Picture::Sample::U16: {
                std::uint16_t value;
                std::memcpy(&value, at, 2);
                return static_cast<std::uint8_t>((value * 255u + 32767u) / 65535u);
            }
            case Picture::Sample::F32: {
                float value;
                std::memcpy(&value, at, 4);
                if (!(value > 0.0f))
                    return 0;
                return value >= 1.0f ? 255 : static_cast<std::uint8_t>(value * 255.0f + 0.5f);
            }
        }
        return 0;
    };
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        std::size_t const first = pixel * channels;
        bool const grey = channels < 3;
        for (std::size_t channel = 0; channel < 3; ++channel)
            rgb[pixel * 3 + channel] = sample_at(first + (grey ? 0 : channel));
    }
    return rgb;
}

}  // namespace tamsel::document_reader
