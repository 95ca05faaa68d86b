#include "app/shell/test_pick.h"

#include <gtest/gtest.h>

namespace tamsel::shell {
namespace {

TEST(SplitTestPick, KeepsNonEmptyLinesUnchanged) {
    struct Case {
        char const* value;
        std::vector<std::string> lines;
    };
    Case const cases[] = {
        {"", {}},
        {"one.pdf", {"one.pdf"}},
        {"first\n\nthird\r\n", {"first", "third"}},  // CR LF ends a line like LF
        {"  \n\tx ", {"  ", "\tx "}},                // white space is kept
        {"a\r\rb\n", {"a\r\rb"}},                    // only a CR before LF goes
        {"last\r", {"last\r"}},
        {"\n\n\n", {}},
        {"bad\xff", {"bad\xEF\xBF\xBD"}},  // invalid UTF-8 replaced
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(split_test_pick(c.value), c.lines);
    }
}

}  // namespace
}  // namespace tamsel::shell
