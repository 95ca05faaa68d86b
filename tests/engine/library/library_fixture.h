#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/library/module_content.h"
#include "tests/engine/library/verse_row.h"

namespace tamsel::testing {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Names in `folder`, sorted.
    std::vector<std::string> names_in(fs::path const& folder) const;

    fs::path m_root;
};

// A small Bible: Genesis 1:1-3 with a note and a heading on verse 1, a divided verse 4
// (parts a and b), a range row 5-6, and Exodus 1:1.
ModuleContent sample_bible(std::string id = "sample");

// Runs SQL on a module file with a writable connection, to damage or inspect it.
void execute_sql(fs::path const& file, std::string const& sql);
// The first column of every row of a query, as text.
std::vector<std::string> query_column(fs::path const& file, std::string const& sql);

std::string encode_base64(std::string_view bytes);
std::string read_fixture(std::string_view name);

}  // namespace tamsel::testing
