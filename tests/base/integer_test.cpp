/*
 * Checks the decimal parsers for 32-bit and 64-bit unsigned numbers, both in the values they
 * accept and in the exact message for each kind of bad text. Leading zeros and a single plus sign
 * are accepted, but white space, a minus sign and digits of other scripts are not.
 */
#include "base/integer.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(ParseU32, AcceptsDecimalDigits) {
    struct Case {
        std::string_view text;
        std::uint32_t value;
    };
    Case const cases[] = {{"0", 0}, {"7", 7}, {"0042", 42}, {"+9", 9}, {"4294967295", 4294967295u}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_u32(c.text).value(), c.value);
    }
}

TEST(ParseU32, RefusesBadTextWithItsMessage) {
    struct Case {
        std::string_view text, message;
    };
    // The first fault from the left decides the message: 99999999999x overflows before its x is
    // reached, while 1x99999999999 meets the x first. 4294967296 is one more than 32 bits can
    // hold.
    Case const cases[] = {
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},
        {"12a", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},
        {"1 ", "invalid digit found in string"},
        {"١", "invalid digit found in string"},  // Arabic-Indic digit one
        {"++1", "invalid digit found in string"},
        {"4294967296", "number too large to fit in target type"},
        {"99999999999x", "number too large to fit in target type"},
        {"1x99999999999", "invalid digit found in string"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_u32(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().render(), c.message);
    }
}

TEST(ParseU64, LimitFromBothSides) {
    // The largest 64-bit value must pass and the next one fail, which catches an overflow check
    // that is off by one.
    EXPECT_EQ(parse_u64("18446744073709551615").value(), 18446744073709551615ull);
    EXPECT_EQ(parse_u64("18446744073709551616").error().render(),
              "number too large to fit in target type");
}

}  // namespace
}  // namespace tamsel
