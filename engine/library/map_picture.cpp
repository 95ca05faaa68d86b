/*
 * Decides whether a data URI can serve as a map picture, without decoding its pixels. The text
 * before the first comma is matched, the Base64 is decoded and its size limited, and then the
 * leading bytes, not the declared media type, choose how the dimensions are found. Those of a GIF
 * are read directly from its header, those of PNG and JPEG by stb_image, and both end in the same
 * pixel check.
 */
#include "engine/library/map_picture.h"

#include <array>

#include <stb_image.h>

#include "base/base64.h"

namespace tamsel {

namespace {

constexpr std::string_view picture_prefixes[] = {
    "data:image/png;base64",
    "data:image/gif;base64",
    "data:image/jpeg;base64",
};

enum class ImageFormat { Png, Jpeg, Other, Unknown };

// The length is tested first because substr throws when `at` lies past the end; data shorter than
// the signature just does not match.
bool starts_with_bytes(std::string_view bytes, std::string_view signature, std::size_t at = 0) {
    return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
}

// Identifies a picture by its leading signature, as image readers do. Formats other than PNG
// and JPEG are recognised only so that they can be refused by name.
ImageFormat identify(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"sv))
        return ImageFormat::Png;
    if (starts_with_bytes(bytes, "\xff\xd8\xff"sv))
        return ImageFormat::Jpeg;
    // RIFF is a container for other kinds of data too, so the form name at byte 8, after the
    // four-byte size, must also match.
    if (starts_with_bytes(bytes, "RIFF"sv) && starts_with_bytes(bytes, "WEBP"sv, 8))
        return ImageFormat::Other;
    if (starts_with_bytes(bytes, "ftypavif"sv, 4))
        return ImageFormat::Other;
    // The sv suffix keeps the embedded zeros. Without it "MM\0*" would shrink to "MM", and the ICO
    // signature to an empty text that matches every input.
    constexpr std::string_view others[] = {
        "MM\0*"sv,
        "II*\0"sv,             // TIFF
        "BM"sv,                // BMP
        "\0\0\1\0"sv,          // ICO
        "#?RADIANCE"sv,        // Radiance HDR
        "\x76\x2f\x31\x01"sv,  // OpenEXR
        "P1"sv,
        "P2"sv,
        "P3"sv,
        "P4"sv,
        "P5"sv,
        "P6"sv,
        "P7"sv,  // PNM
        "farbfeld"sv,
        "qoif"sv,
        "DDS "sv,
    };
    for (auto signature : others) {
        if (starts_with_bytes(bytes, signature))
            return ImageFormat::Other;
    }
    return ImageFormat::Unknown;
}

// The casts to unsigned char stop a byte of 0x80 or more from being sign-extended into the upper
// bits. Bytes 0x20 0x03 give 0x20 + 0x300 = 800. The caller must make sure that at + 1 is within
// the data.
std::uint16_t little_endian_16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The sides are 64-bit so that the product cannot overflow for the sizes passed here. 8000 by 5000
// is exactly 40,000,000 and passes, 8000 by 5001 fails; a zero side fails with the same message.
Result<void> check_dimensions(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width * height > max_picture_pixels)
        return failure("Map picture dimensions are too large");
    return {};
}

}  // namespace

Result<void> validate_map_picture(std::string_view data_uri) {
    auto comma = data_uri.find(',');
    if (comma == std::string_view::npos)
        return failure("Invalid map picture");
    auto prefix = data_uri.substr(0, comma);
    bool known = false;
    // The whole text before the comma must be equal, letter case included, so a URI with extra
    // parameters is refused.
    for (auto allowed : picture_prefixes)
        known = known || prefix == allowed;
    if (!known)
        return failure("Unsupported map picture");
    // The prefix's media type need not match: any of the three may carry any of the formats.
    auto bytes = TRY(decode_base64(data_uri.substr(comma + 1)));
    // This limit also keeps the size within int for the cast in the stb_image call below.
    if (bytes.size() > max_picture_bytes)
        return failure("Map picture is too large");

    std::string_view view(bytes);
    if (view.size() >= 6 && (view.starts_with("GIF87a") || view.starts_with("GIF89a"))) {
        // The six signature bytes are followed by the width at 6 and the height at 8, two bytes
        // each, so ten bytes must be there before they are read.
        if (view.size() < 10)
            return failure("Incomplete map picture");
        return check_dimensions(little_endian_16(view, 6), little_endian_16(view, 8));
    }
    switch (identify(view)) {
        case ImageFormat::Png:
        case ImageFormat::Jpeg: {
            int width = 0, height = 0, channels = 0;
            if (!stbi_info_from_memory(reinterpret_cast<stbi_uc const*>(bytes.data()),
                                       static_cast<int>(bytes.size()), &width, &height, &channels))
                return failure(std::string("The image could not be read: ") +
                               stbi_failure_reason());
            return check_dimensions(static_cast<std::uint64_t>(width),
                                    static_cast<std::uint64_t>(height));
        }
        case ImageFormat::Other:
            return failure("Unsupported map picture");
        case ImageFormat::Unknown:
            break;
    }
    return failure("The image format could not be determined");
}

}  // namespace tamsel
