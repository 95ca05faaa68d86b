/*
 * Checks how the product's folders are derived from HOME, the XDG variables and TAMSEL_DATA_DIR.
 * The environment belongs to the whole process, so each change goes through a guard that records
 * the old value first and restores it when the test ends, even if an assertion stops it early.
 */
#include "platform/folders.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class Environment {
  public:
    void set(char const* name, char const* value) {
        // The old value is copied before the change, because setenv may invalidate the pointer
        // that getenv returned.
        if (char const* old = std::getenv(name))
            m_saved.emplace_back(name, std::string(old));
        else
            m_saved.emplace_back(name, std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        // Newest first, since a variable set twice has two records. XDG_DATA_HOME below is saved
        // first with its outside value and then as unset; going backwards unsets it and then
        // restores the outside value.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(Folders, FollowTheXdgVariablesAndTheDataVariable) {
    Environment environment;
    environment.set("HOME", "/home/reader");
    environment.set("XDG_DATA_HOME", nullptr);
    environment.set("XDG_CACHE_HOME", nullptr);
    environment.set("TAMSEL_DATA_DIR", nullptr);
    EXPECT_EQ(roaming_product_folder().value(), "/home/reader/.local/share/OrvelleTamsel");
    EXPECT_EQ(local_identifier_folder().value(), "/home/reader/.cache/org.orvelletamsel.desktop");
    EXPECT_EQ(data_folder().value(), "/home/reader/.local/share/OrvelleTamsel");

    environment.set("XDG_DATA_HOME", "/data");
    // A relative path is ignored, so the cache folder falls back to .cache under HOME.
    environment.set("XDG_CACHE_HOME", "relative/is/ignored");
    environment.set("TAMSEL_DATA_DIR", "/tmp/study");
    // TAMSEL_DATA_DIR moves data_folder() alone, and is used as it stands, without the product's
    // name added.
    EXPECT_EQ(roaming_product_folder().value(), "/data/OrvelleTamsel");
    EXPECT_EQ(local_product_folder().value(), "/home/reader/.cache/OrvelleTamsel");
    EXPECT_EQ(data_folder().value(), "/tmp/study");
}

}  // namespace
}  // namespace tamsel::platform
