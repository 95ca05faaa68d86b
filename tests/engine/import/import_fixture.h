#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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
