#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "engine/library/module_content.h"

namespace tamsel::testing {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class ImportTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the test folder (folders made as needed) and returns its path.
    fs::path write(std::string const& relative, std::string_view bytes) const;
    // A fresh SQLite file below the test folder, made with the given statements: the source
    // databases of e-Sword, MySword and theWord.
    fs::path database(std::string const& relative, std::string const& sql) const;
    // What the import entry reads from a path: the content and "", or a prepared content and
    // the rendered error.
    static std::pair<ModuleContent, std::string> imported(fs::path const& path, std::string id,
                                                          bool as_bible = false);

    fs::path m_root;
};

// A content prepared as the import entry prepares it, for calling one reader directly.
ModuleContent prepared_content(std::string id = "test");

// The rendered error of a failed result, or "(succeeded)".
template <typename R>
std::string error_of(R const& result) {
    return result ? std::string("(succeeded)") : result.error().render();
}

}  // namespace tamsel::testing
