#include "app/updates/update_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/updates/update_address.h"
#include "app/updates/url.h"

namespace tamsel::testing {
namespace {

// The build's settings must make a usable source: a key of the right size, a base whose own
// manifest address passes the address rule, and a download page on https with "#download".
TEST(UpdateSource, TheBuiltInSourceIsUsable) {
    auto const source = updates::UpdateSource::built_in();
    EXPECT_EQ(source.public_key.size(), 32u);
    EXPECT_FALSE(source.certificate_authority);
    EXPECT_TRUE(source.base.starts_with("https://"));
    EXPECT_FALSE(source.base.ends_with("/"));
    auto manifest = updates::check_update_address(source.base, source.base + "/update/latest.json");
    ASSERT_TRUE(manifest) << manifest.error().render();
    auto page = updates::parse_absolute_url(updates::download_page_address());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->scheme, "https");
    EXPECT_EQ(page->path, "/");
    EXPECT_EQ(page->fragment, "download");
}

#if !TAMSEL_UPDATE_TEST_SOURCE
TEST(UpdateSource, APackageBuildIgnoresTheTestVariable) {
    ::setenv("TAMSEL_TEST_UPDATE_SOURCE", "/nonexistent/source.json", 1);
    auto source = updates::UpdateSource::from_environment();
    ::unsetenv("TAMSEL_TEST_UPDATE_SOURCE");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->base, updates::UpdateSource::built_in().base);
}
#else
// A test build takes a loopback server only.
TEST(UpdateSource, ATestBuildTakesOnlyALoopbackServer) {
    auto const file = std::filesystem::temp_directory_path() /
                      ("tamsel-update-source-" + std::to_string(::getpid()) + ".json");
    std::string const key = "RfOVgailYC0yg+EJW8SyHODZqX41xiWNh/9saueFRAM=";
    struct Case {
        std::string base, key;
        bool accepted;
    };
    Case const cases[] = {
        {"https://127.0.0.1:8443", key, true},     {"https://127.0.0.1", key, false},
        {"https://127.0.0.1:8443/", key, false},   {"https://127.0.0.1:8443@evil.test", key, false},
        {"https://127.0.0.10:8443", key, false},   {"http://127.0.0.1:8443", key, false},
        {"https://127.0.0.1:8443", "YQ==", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.base);
        std::ofstream(file) << "{\"base\":\"" << c.base << "\",\"public_key\":\"" << c.key
                            << "\",\"certificate_authority\":\"/tmp/ca.pem\"}";
        ::setenv("TAMSEL_TEST_UPDATE_SOURCE", file.c_str(), 1);
        auto source = updates::UpdateSource::from_environment();
        ::unsetenv("TAMSEL_TEST_UPDATE_SOURCE");
        EXPECT_EQ(source.has_value(), c.accepted);
        if (source) {
            EXPECT_EQ(source->base, c.base);
            EXPECT_EQ(source->certificate_authority, "/tmp/ca.pem");
        }
    }
    std::filesystem::remove(file);
}
#endif

}  // namespace
}  // namespace tamsel::testing
