/*
 * Checks that a shared library can be opened by name at run time and its functions looked up into
 * typed pointers. find fills the pointer it is given, and loaded tells whether the library is
 * usable afterwards. The tests use the C library's own soname, so they need a system that has
 * libc.so.6.
 */
#include "base/on_demand_library.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(OnDemandLibrary, FindsTheFunctionsOfALibrary) {
    OnDemandLibrary library("libc.so.6");
    decltype(&std::strlen) length = nullptr;
    library.find("strlen", length);
    ASSERT_TRUE(library.loaded());
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
}

// A missing library or function leaves the library unloaded, its functions null, and says on
// standard error which library it was and why.
TEST(OnDemandLibrary, ReportsWhatIsMissing) {
    struct Case {
        char const* soname;
        char const* function;
        char const* reason;
    };
    // The second library does exist, so there the missing function alone must make loaded return
    // false.
    Case const cases[] = {
        {"libtamsel-no-such-library.so.1", "strlen", "libtamsel-no-such-library.so.1"},
        {"libc.so.6", "tamsel_no_such_function", "tamsel_no_such_function"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.soname);
        // Capturing starts before the object is made, so a message from the constructor or from
        // find is caught alike.
        testing::internal::CaptureStderr();
        OnDemandLibrary library(c.soname);
        void (*function)() = nullptr;
        library.find(c.function, function);
        std::string const said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(library.loaded());
        EXPECT_EQ(function, nullptr);
        // Position 0 means that the message must begin with this text.
        EXPECT_EQ(said.find(std::string("Could not load ") + c.soname + ": "), 0u) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace tamsel
