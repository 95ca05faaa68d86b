/*
 * Checks how an Error gathers context and how TRY hands failures up through functions that return
 * Result. parse_positive fails at the bottom, doubled adds context, and render joins the texts
 * from the outermost to the first cause.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace tamsel {
namespace {

Result<int> parse_positive(int value) {
    if (value <= 0)
        return failure("not positive");
    return value;
}

Result<int> doubled(int value) {
    // On failure TRY returns from doubled at once, so the multiplication sees only a positive
    // number.
    int parsed = TRY(with_context(parse_positive(value), "cannot double"));
    return parsed * 2;
}

TEST(Error, RendersMessageThenEachCause) {
    EXPECT_EQ(Error("alone").render(), "alone");
    Error nested = Error("disk full").with_context("cannot write x").with_context("save failed");
    EXPECT_EQ(nested.message(), "save failed");
    EXPECT_EQ(nested.render(), "save failed: cannot write x: disk full");
}

TEST(Error, TryPassesValuesAndReturnsErrorsWithContext) {
    EXPECT_EQ(doubled(4).value(), 8);
    auto failed = doubled(-1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().render(), "cannot double: not positive");
}

TEST(Error, OsErrorTextNamesTheCode) {
    EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tamsel
