/*
 * Pins down what a map picture and a resource must satisfy before they are accepted, and which
 * message a refusal gives. Pictures are data URIs built from fixture files, some with their header
 * bytes rewritten so that sizes at the limit need no large file. The resource tests start from one
 * valid value and spoil copies of it, which shows the order of the checks. The last test fixes the
 * JSON text byte for byte.
 */
#include "engine/library/resource.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "engine/library/map_picture.h"
#include "tests/engine/library/library_fixture.h"

namespace tamsel {
namespace {

using testing::encode_base64;
using testing::read_fixture;

// The prefix comes without its comma, which is added here.
std::string data_uri(std::string_view prefix, std::string_view bytes) {
    return std::string(prefix) + "," + encode_base64(bytes);
}

std::string gif_with_size(std::uint16_t width, std::uint16_t height) {
    auto gif = read_fixture("map-100x100.gif");
    // A GIF keeps its width and height in bytes 6 to 9, low byte first: 8000 is 0x1F40, so 0x40
    // goes before 0x1F.
    gif[6] = static_cast<char>(width & 0xff);
    gif[7] = static_cast<char>(width >> 8);
    gif[8] = static_cast<char>(height & 0xff);
    gif[9] = static_cast<char>(height >> 8);
    return gif;
}

// The JPEG fixture with the size in its frame header changed; the pixels are not needed to
// read the size.
std::string jpeg_with_size(std::uint16_t width, std::uint16_t height) {
    auto jpeg = read_fixture("map-16x12.jpg");
    // FF C0 opens the baseline frame header. Two length bytes and one precision byte follow, so
    // the height starts at offset 5 and the width at 7, both high byte first, the reverse of GIF.
    auto frame = jpeg.find("\xff\xc0");
    EXPECT_NE(frame, std::string::npos);
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xff);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xff);
    return jpeg;
}

TEST(MapPicture, PictureRules) {
    constexpr std::string_view png = "data:image/png;base64";
    constexpr std::string_view gif = "data:image/gif;base64";
    constexpr std::string_view jpeg = "data:image/jpeg;base64";
    std::string const dimensions = "Map picture dimensions are too large";
    struct Case {
        std::string name, uri, message;  // empty message: accepted
    };
    // The limit is on the product of the sides: 8000 by 5000 is 40,000,000 pixels and passes, 8000
    // by 5001 is 40,008,000 and fails. The bytes, not the prefix, decide the format, so a GIF
    // named as PNG is accepted. Nine bytes of a GIF stop one short of the end of its height.
    Case const cases[] = {
        {"gif under a png prefix", data_uri(png, read_fixture("map-100x100.gif")), ""},
        {"jpeg under a gif prefix", data_uri(gif, read_fixture("map-16x12.jpg")), ""},
        {"png of 40,000,000 pixels", data_uri(jpeg, read_fixture("map-8000x5000.png")), ""},
        {"png of 8000 by 5001", data_uri(png, read_fixture("map-8000x5001.png")), dimensions},
        {"jpeg of 8000 by 5000", data_uri(png, jpeg_with_size(8000, 5000)), ""},
        {"jpeg of 8000 by 5001", data_uri(png, jpeg_with_size(8000, 5001)), dimensions},
        {"gif of 8000 by 5001", data_uri(gif, gif_with_size(8000, 5001)), dimensions},
        {"gif of 8000 by 5000", data_uri(gif, gif_with_size(8000, 5000)), ""},
        {"gif of zero width", data_uri(gif, gif_with_size(0, 10)), dimensions},
        {"gif of 9 bytes", data_uri(gif, read_fixture("map-100x100.gif").substr(0, 9)),
         "Incomplete map picture"},
        {"webp", data_uri(png, read_fixture("map-8x8.webp")), "Unsupported map picture"},
        {"bmp", data_uri(png, read_fixture("map-4x4.bmp")), "Unsupported map picture"},
        {"svg prefix", data_uri("data:image/svg+xml;base64", "<svg/>"), "Unsupported map picture"},
        {"prefix without base64", "data:image/png," + encode_base64("x"),
         "Unsupported map picture"},
        {"no comma", "data:image/png;base64", "Invalid map picture"},
        {"no image", data_uri(png, "hello, world"), "The image format could not be determined"},
        {"nothing", data_uri(png, ""), "The image format could not be determined"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto valid = validate_map_picture(c.uri);
        if (c.message.empty())
            EXPECT_TRUE(valid) << valid.error().render();
        else
            EXPECT_EQ(valid.error().render(), c.message);
    }
}

TEST(MapPicture, UnreadableAndOversizedPictures) {
    // A PNG cut inside its header is recognised but cannot be read.
    auto cut = validate_map_picture(
        data_uri("data:image/png;base64", read_fixture("map-8000x5000.png").substr(0, 20)));
    // Twenty bytes cover the signature, the first chunk's length and type, and the width, but end
    // before the height.
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().render().starts_with("The image could not be read"))
        << cut.error().render();

    // Padding in the middle of the text is not valid base64; only the presence of some message is
    // required.
    auto bad_base64 = validate_map_picture("data:image/png;base64,iVBOR=w0");
    ASSERT_FALSE(bad_base64);
    EXPECT_NE(bad_base64.error().render(), "");

    // One byte over the limit. Zero bytes match no image format, yet the message is about size, so
    // the size is judged before the format is looked for.
    std::string huge(max_picture_bytes + 1, '\0');
    auto too_large = validate_map_picture(data_uri("data:image/png;base64", huge));
    EXPECT_EQ(too_large.error().render(), "Map picture is too large");
}

TEST(MapPicture, Base64NeedsItsPadding) {
    struct Case {
        std::string_view text;
        // No value means the text must be refused; an empty value means it decodes to nothing, as
        // "" does.
        std::optional<std::string_view> bytes;
    };
    // Besides missing or misplaced padding, leftover bits must be zero: "Zg==" gives "f", but the
    // h in "Zh==" leaves 0001 after the first byte and is refused. White space and the URL
    // alphabet's - and _ are refused too.
    Case const cases[] = {
        {"", ""},         {"Zg==", "f"},        {"Zm8=", "fo"},
        {"Zm9v", "foo"},  {"Zm9vYg==", "foob"}, {"+/+/", "\xfb\xff\xbf"},
        {"Zg", {}},       {"Zm8", {}},          {"Zg=a", {}},
        {"Z===", {}},     {"Zh==", {}},         {"Zm9=", {}},
        {"Zg==Zg==", {}}, {"Zm9v====", {}},     {"Zm 9", {}},
        {"Zm-_", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_base64(c.text);
        if (c.bytes)
            EXPECT_EQ(decoded.value(), *c.bytes);
        else
            EXPECT_FALSE(decoded);
    }
}

TEST(Resource, ChecksKeyMarkupPictureAndPassagesInOrder) {
    // A passage may name a verse or a whole chapter.
    Resource resource{
        "jerusalem", "Jerusalem", "City of <b>David</b>", std::nullopt, {"2 Sam 5:7", "Ps 122"}};
    EXPECT_TRUE(resource.validate());

    struct Case {
        std::string name;
        Resource resource;
        std::string message;
    };
    // Each change is made to a fresh copy, so no case inherits the damage of another.
    auto with = [&](auto change) {
        auto changed = resource;
        change(changed);
        return changed;
    };
    // Each case breaks two checks that follow one another; the message must come from the earlier
    // one, which fixes the order key, markup, picture, passages.
    Case const cases[] = {
        {"empty key", with([](Resource& r) {
             r.key.clear();
             r.markup = "<script/>";
         }),
         "Missing reading entry name"},
        {"bad markup before bad picture", with([](Resource& r) {
             r.markup = "<script>x</script>";
             r.picture = "nonsense";
         }),
         "Unsafe markup element: script"},
        {"bad picture before bad passage", with([](Resource& r) {
             r.picture = "nonsense";
             r.passages = {"nowhere"};
         }),
         "Invalid map picture"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.resource.validate().error().render(), c.message);
    }
    // A good first passage does not excuse a later one without a book.
    auto bad_passage = with([](Resource& r) { r.passages = {"John 3:16", "3:16"}; });
    EXPECT_FALSE(bad_passage.validate());
}

TEST(Resource, JsonKeepsItsKeyOrder) {
    // A missing picture is written as null and an empty list as [], so both keys are present
    // whatever the resource holds.
    Resource plain{"k", "T \"q\"", "<b>x</b>", std::nullopt, {}};
    EXPECT_EQ(plain.to_json().value(),
              R"({"key":"k","title":"T \"q\"","markup":"<b>x</b>","picture":null,"passages":[]})");
    // The picture holds just the three bytes "GIF"; to_json writes it, and the passages, as they
    // stand, without checking or normalising them.
    Resource map{"m", "Map", "", "data:image/gif;base64,R0lG", {"GEN 1:1", "Ps 23"}};
    EXPECT_EQ(map.to_json().value(),
              R"({"key":"m","title":"Map","markup":"","picture":"data:image/gif;base64,R0lG",)"
              R"("passages":["GEN 1:1","Ps 23"]})");
}

}  // namespace
}  // namespace tamsel
