#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamsel::document_reader::testing {

// A fresh folder per test, removed afterwards.
class ReaderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path write(std::string const& name, std::string const& bytes) const;
    std::filesystem::path m_root;
};

// A PDF written object by object: `objects[i]` is the body of object i + 1; object 1 must be
// the catalogue. The cross-reference table is exact.
std::string build_pdf(std::vector<std::string> const& objects);

// A PDF of text pages of the given size, each page's lines drawn top down in Helvetica.
std::string text_pdf(std::vector<std::vector<std::string>> const& pages, float width = 612,
                     float height = 792);

// Runs a shell command; true when it exits with 0.
bool run(std::string const& command);
bool have_program(char const* name);

}  // namespace tamsel::document_reader::testing
