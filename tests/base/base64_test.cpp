#include "base/base64.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// RFC 4648's own vectors, each padding length, every byte value, and the decoder reading
// back what the encoder wrote.
TEST(EncodeBase64, WritesTheRfcVectorsAndReadsBack) {
    struct Case {
        std::string_view bytes, text;
    };
    Case const cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"},
                          {"\xfb\xff\xbf", "+/+/"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encode_base64(c.bytes), c.text);
        EXPECT_EQ(decode_base64(c.text).value(), c.bytes);
    }
    std::string every_byte;
    for (int value = 0; value < 256; ++value)
        every_byte.push_back(static_cast<char>(value));
    EXPECT_EQ(decode_base64(encode_base64(every_byte)).value(), every_byte);

    std::string streamed = "\"data:,";
    append_base64(streamed, "foob");
    EXPECT_EQ(streamed, "\"data:,Zm9vYg==");
}

}  // namespace
}  // namespace tamsel
