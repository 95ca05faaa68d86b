/*
 * Follows a picture from encoded bytes to recognized text. decode_picture turns bytes into a
 * Picture or an error, to_rgb8 brings its samples down to eight-bit RGB, and recognize_picture
 * reads it with a recognizer that create_text_recognizer must have built first. The page of print
 * is made on the spot by writing a small PDF and rendering it. Refusals are compared by rendered
 * message, so rewording an error breaks tests, and several inputs are chosen so that the message
 * also shows which check ran first.
 */
#include "engine/document_reader/text_recognition.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <fstream>

#include "engine/document_reader/pdf_access.h"
#include "reader_fixture.h"

namespace tamsel::document_reader {
namespace {

using testing::text_pdf;

class TextRecognition : public testing::ReaderTest {
  protected:
    // A page of large printed text, rendered as the reader renders scanned pages.
    Picture printed_page(std::vector<std::string> const& lines) {
        auto document = open_pdf(write("page.pdf", text_pdf({lines})));
        EXPECT_TRUE(document) << document.error().render();
        auto page = render_pdf_page(*document, 0);
        EXPECT_TRUE(page) << page.error().render();
        // The renderer's buffer is moved into the Picture rather than copied. Four is the channel
        // count, which puts a pixel's alpha byte at offset 3, where the transparency test looks
        // for it.
        return Picture{page->width, page->height, 4, Picture::Sample::U8, std::move(page->samples)};
    }
};

TEST_F(TextRecognition, RefusesBeforeLoadingAnything) {
    struct Case {
        bool recognition;
        char const* languages;
        char const* message;
    };
    // The two rows with recognition off show that the switch is tested before the languages, since
    // "nonsense" would otherwise earn the bundled-languages message. "eng+" and "eng++heb" leave
    // an empty piece beside a plus sign, "ENG" shows that case matters, and in "eng+xyz" one
    // unknown code spoils a list that also holds a good one.
    Case const cases[] = {
        {false, "eng", "Text recognition is turned off for page pictures"},
        {false, "nonsense", "Text recognition is turned off for page pictures"},
        {true, "", "Choose bundled text recognition languages"},
        {true, "eng+", "Choose bundled text recognition languages"},
        {true, "eng++heb", "Choose bundled text recognition languages"},
        {true, "ENG", "Choose bundled text recognition languages"},
        {true, "en", "Choose bundled text recognition languages"},
        {true, "eng+xyz", "Choose bundled text recognition languages"},
        // A code the reader offers whose file is not installed here.
        {true, "eng+syr", "Could not load bundled text recognition data"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.languages);
        Options options;
        options.recognition = c.recognition;
        options.languages = c.languages;
        auto recognizer = create_text_recognizer(options);
        ASSERT_FALSE(recognizer);
        EXPECT_EQ(recognizer.error().render(), c.message);
    }
    for (char const* accepted : {"eng", "eng+heb", "script/Hebrew+eng"}) {
        SCOPED_TRACE(accepted);
        Options options;
        // Only the languages are set, so these rows also depend on recognition being on in a plain
        // Options. A slash is legal within a name, and the order of the names is free.
        options.languages = accepted;
        auto recognizer = create_text_recognizer(options);
        EXPECT_TRUE(recognizer) << recognizer.error().render();
    }
}

TEST_F(TextRecognition, ReadsPrintedTextOnStoredColours) {
    auto recognizer = create_text_recognizer(Options::defaults());
    ASSERT_TRUE(recognizer) << recognizer.error().render();
    auto page = printed_page({"In the beginning God created", "the heaven and the earth."});
    auto text = recognize_picture(*recognizer, page);
    ASSERT_TRUE(text) << text.error().render();
    // The words looked for sit within one printed line, so the result does not depend on how the
    // recognizer joins lines.
    EXPECT_NE(text->find("beginning God created"), std::string::npos) << *text;

    // Fully transparent: the colours under the alpha are what is read.
    for (std::size_t at = 3; at < page.samples.size(); at += 4)
        page.samples[at] = 0;
    // The second reading must match the first to the letter, so alpha has to be ignored: blending
    // over a background would turn this page into one flat colour. Using the same recognizer again
    // also shows that one reading leaves nothing behind that alters the next.
    auto again = recognize_picture(*recognizer, page);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *text);
}

TEST_F(TextRecognition, LimitsPictureSides) {
    auto recognizer = create_text_recognizer(Options::defaults());
    ASSERT_TRUE(recognizer);
    // One grey byte per pixel, so the vector holds exactly width times height samples, all white.
    auto blank = [](std::uint32_t width, std::uint32_t height) {
        return Picture{width, height, 1, Picture::Sample::U8,
                       std::vector<std::uint8_t>(std::size_t(width) * height, 255)};
    };
    // A side of 20000 is still accepted and 20001 is not. A page without any text counts as
    // success, not as an error.
    EXPECT_TRUE(recognize_picture(*recognizer, blank(20000, 1)));
    // A zero side gets the same message as an oversized one.
    for (auto const& picture : {blank(20001, 10), blank(0, 5)}) {
        auto refused = recognize_picture(*recognizer, picture);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().render(), "Picture dimensions exceed the reading limit");
    }
}

TEST(PictureSamples, BecomeEightBitRgb) {
    // A Picture keeps wide samples as raw bytes. Copying them with memcpy leaves them in the
    // machine's own byte order, which is therefore the order to_rgb8 has to read.
    auto u16 = [](std::initializer_list<std::uint16_t> values) {
        std::vector<std::uint8_t> bytes(values.size() * 2);
        std::memcpy(bytes.data(), std::data(values), bytes.size());
        return bytes;
    };
    auto f32 = [](std::initializer_list<float> values) {
        std::vector<std::uint8_t> bytes(values.size() * 4);
        std::memcpy(bytes.data(), std::data(values), bytes.size());
        return bytes;
    };
    struct Case {
        char const* name;
        Picture picture;
        std::vector<std::uint8_t> rgb;
    };
    // Grey is repeated into three channels, and alpha is dropped without being multiplied in: grey
    // 90 with alpha 0 stays 90. Sixteen-bit 65535 becomes 255. Floats are clamped to the range 0
    // to 1, scaled and rounded, so 0.5 gives 127.5 and then 128, while -2 gives 0.
    Case const cases[] = {
        {"grey", {2, 1, 1, Picture::Sample::U8, {0, 200}}, {0, 0, 0, 200, 200, 200}},
        {"grey alpha", {1, 1, 2, Picture::Sample::U8, {90, 0}}, {90, 90, 90}},
        {"rgba", {1, 1, 4, Picture::Sample::U8, {1, 2, 3, 0}}, {1, 2, 3}},
        {"grey 16", {2, 1, 1, Picture::Sample::U16, u16({65535, 0})}, {255, 255, 255, 0, 0, 0}},
        {"rgb float", {1, 1, 3, Picture::Sample::F32, f32({1.0f, 0.5f, -2.0f})}, {255, 128, 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_rgb8(c.picture), c.rgb);
    }
}

// The eight bytes of the PNG signature and an IHDR chunk of the given size.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    // The length is passed because the literal contains zero bytes that would otherwise end it. It
    // counts 8 signature bytes, 4 for the chunk length and 4 for the chunk name; the length 0x0d
    // is 13, two 4-byte sides plus the 5 bytes added below.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers with the high byte first: 20001 is 0x4E21 and goes out as 00 00 4E 21.
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>(value >> shift);
    bytes += std::string("\x08\x02\0\0\0", 5);  // 8-bit RGB
    bytes += std::string(4, '\0');              // CRC, not looked at before the limits
    bytes += std::string(32, '\0');
    return bytes;
}

TEST(PictureDecoding, ChecksTheHeaderBeforeDecoding) {
    struct Case {
        std::string bytes;
        char const* message;
    };
    // The files hold no pixel rows, so a limit message proves the header was judged before
    // decoding. Sides of 7000 pass the side limit, yet as RGB they need 147,000,000 bytes, which
    // only the memory limit stops. The GIF claims 20001 by 10000, low byte first; the decoding
    // message shows it was turned away before that size counted.
    Case const cases[] = {
        {png_header(20001, 10), "Picture dimensions exceed the reading limit"},
        {png_header(10, 20001), "Picture dimensions exceed the reading limit"},
        {png_header(7000, 7000), "Picture memory exceeds the reading limit"},
        {png_header(100, 100), "Could not decode picture"},  // the header alone holds no rows
        {"not a picture at all", "Could not decode picture"},
        // Reading a GIF's header decodes it whole: GIF is not among the formats read.
        {std::string("GIF89a\x21\x4e\x10\x27\x00\x00\x00", 13) + std::string(32, '\0'),
         "Could not decode picture"},
        {"", "Could not decode picture"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto picture = decode_picture(c.bytes);
        ASSERT_FALSE(picture);
        EXPECT_EQ(picture.error().render(), c.message);
    }
}

}  // namespace
}  // namespace tamsel::document_reader

namespace tamsel::document_reader {
namespace {

// libjpeg's warnings would land on standard error, which the host shows as the reader's error.
TEST(PictureDecoding, KeepsDecoderWarningsOffStandardError) {
    std::ifstream file(TAMSEL_TEST_FIXTURES "/documents/dot.jpg", std::ios::binary);
    std::string const jpeg((std::istreambuf_iterator<char>(file)), {});
    // A fixture that failed to open would leave an empty string, and the size minus 40 below would
    // wrap round to a huge number.
    ASSERT_GT(jpeg.size(), 100u);
    // Decoding the whole file first shows that the fixture is good, so the cut is the one defect
    // in the second attempt.
    auto whole = decode_picture(jpeg);
    ASSERT_TRUE(whole) << whole.error().render();
    EXPECT_EQ(whole->width, 8u);

    ::testing::internal::CaptureStderr();
    // Losing its last 40 bytes makes the data end early, which libjpeg reports as a warning rather
    // than an error.
    auto cut = decode_picture(jpeg.substr(0, jpeg.size() - 40));
    std::string const printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    (void)cut;  // what a cut file decodes to is the decoder's affair
}

}  // namespace
}  // namespace tamsel::document_reader

namespace tamsel::document_reader {
namespace {

// An 8 x 8 PNG whose text chunk claims 1.4 GB: libpng would allocate all of it before finding
// the file too short, far past the reader's memory limit.
TEST(PictureDecoding, NeverAllocatesWhatAChunkOnlyClaims) {
    std::ifstream file(TAMSEL_TEST_FIXTURES "/documents/huge-text-chunk.png", std::ios::binary);
    std::string const png((std::istreambuf_iterator<char>(file)), {});
    // The exact size pins the fixture: the claim of 1.4 GB must come from a file of 273 bytes.
    ASSERT_EQ(png.size(), 273u);
    rusage before{};
    // ru_maxrss is the peak of the process and does not fall when memory is freed, so a large
    // block released before decode_picture returns would still show in the difference.
    getrusage(RUSAGE_SELF, &before);
    auto picture = decode_picture(png);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().render(), "Could not decode picture");
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024);  // KiB
}

}  // namespace
}  // namespace tamsel::document_reader
