#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/library/module_content.h"

namespace tamsel::testing {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the module under m_root/modules and returns its path text.
    std::string write(ModuleContent const& content);
    // Names in the index folder, sorted.
    std::vector<std::string> index_folder_names() const;

    fs::path m_root;
    fs::path m_index_folder;
};

ChapterVerse verse(std::string book, std::uint32_t chapter, std::uint32_t number,
                   std::string markup, std::string part = "");

// The built-in King James Version with Strong's numbers, as the build makes it.
fs::path builtin_kjv();

}  // namespace tamsel::testing
