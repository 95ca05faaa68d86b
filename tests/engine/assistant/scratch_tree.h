#pragma once

// A private folder per test, made canonical so that the paths the tests write are the ones
// the sharing rules resolve to, with helpers to lay out small trees.

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tamsel::testing {

namespace fs = std::filesystem;

class ScratchTree {
  public:
    ScratchTree() {
        auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tamsel-assistant-") + std::to_string(::getpid()) + "-" +
                           test->test_suite_name() + "-" + test->name();
        std::replace(name.begin(), name.end(), '/', '-');
        fs::path path = fs::temp_directory_path() / name;
        fs::remove_all(path);
        fs::create_directories(path);
        m_path = fs::canonical(path);
    }
    ~ScratchTree() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchTree(ScratchTree const&) = delete;
    ScratchTree& operator=(ScratchTree const&) = delete;

    fs::path const& path() const { return m_path; }
    fs::path operator/(fs::path const& relative) const { return m_path / relative; }

    // Writes a file, making its folders first.
    fs::path write(fs::path const& relative, std::string const& bytes) const {
        fs::path file = m_path / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    fs::path folder(fs::path const& relative) const {
        fs::create_directories(m_path / relative);
        return m_path / relative;
    }

  private:
    fs::path m_path;
};

}  // namespace tamsel::testing
