#include "app/updates/update_signature.h"

#include <gtest/gtest.h>

#include "app/updates/update_errors.h"
#include "tests/app/updates/update_test_keys.h"

namespace tamsel::testing {
namespace {

using updates::update_signature_refused;
using updates::verify_update_signature;

// The signature with the order of the group added to its S half: the same point equation
// holds, so only the check that S is below the order refuses it.
std::string with_order_added(std::string signature) {
    static constexpr unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                                0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned sum = static_cast<unsigned char>(signature[32 + i]) + order[i] + carry;
        signature[32 + i] = static_cast<char>(sum & 0xff);
        carry = sum >> 8;
    }
    return signature;
}

TEST(UpdateSignature, AcceptsOnlyTheKeysSignatureOfTheExactBytes) {
    TestKeys const keys;
    TestKeys const other_keys;
    std::string const message = "{\"version\":\"1.0.5\"}\r\n";
    std::string const signature = keys.sign(message);
    std::string const text = base64(signature);
    ASSERT_TRUE(text.ends_with("="));

    struct Case {
        char const* name;
        std::string key, message, signature;
        bool accepted;
    };
    Case const cases[] = {
        {"as signed", keys.public_key, message, text, true},
        {"line feed after", keys.public_key, message, text + "\n", true},
        {"spaces around", keys.public_key, message, "  " + text + " \t", true},
        {"line ends changed", keys.public_key, "{\"version\":\"1.0.5\"}\n", text, false},
        {"other bytes", keys.public_key, message + " ", text, false},
        {"other key", other_keys.public_key, message, text, false},
        {"key of 31 bytes", keys.public_key.substr(1), message, text, false},
        {"S not below the order", keys.public_key, message, base64(with_order_added(signature)),
         false},
        {"broken over two lines", keys.public_key, message,
         text.substr(0, 40) + "\n" + text.substr(40), false},
        {"without its = fill", keys.public_key, message, text.substr(0, text.size() - 2), false},
        {"bits set past the end", keys.public_key, message,
         text.substr(0, text.size() - 3) + "x==", false},
        {"63 bytes", keys.public_key, message, base64(signature.substr(1)), false},
        {"65 bytes", keys.public_key, message, base64(signature + "x"), false},
        {"URL-safe alphabet", keys.public_key, message,
         [&] {
             auto url_safe = text;
             for (char& c : url_safe)
                 c = c == '+' ? '-' : c == '/' ? '_' : c;
             return url_safe;
         }(),
         text.find_first_of("+/") == std::string::npos},
        {"empty", keys.public_key, message, "", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto verified = verify_update_signature(c.key, c.message, c.signature);
        EXPECT_EQ(verified.has_value(), c.accepted);
        if (!verified) {
            EXPECT_EQ(verified.error().render(), update_signature_refused);
        }
    }
}

TEST(UpdateSignature, PackageMessageNamesTheFiveValuesExactly) {
    EXPECT_EQ(
        updates::package_signature_message("1.0.5", "deb", "https://u.example/p.deb", 1234, "ABcd"),
        "Orvelle Tamsel update\n1.0.5\ndeb\nhttps://u.example/p.deb\n1234\nABcd\n");
}

}  // namespace
}  // namespace tamsel::testing
