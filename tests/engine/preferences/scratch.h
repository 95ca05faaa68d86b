#pragma once

// Small helpers shared by the preferences tests: a private folder per test, whole-file
// reads and writes, and environment variables set for the length of a test.

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamsel::testing {

namespace fs = std::filesystem;

class ScratchFolder {
  public:
    ScratchFolder() {
        auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tamsel-preferences-") + std::to_string(::getpid()) + "-" +
                           test->test_suite_name() + "-" + test->name();
        std::replace(name.begin(), name.end(), '/', '-');
        m_path = fs::temp_directory_path() / name;
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;

    fs::path const& path() const { return m_path; }
    fs::path operator/(fs::path const& relative) const { return m_path / relative; }

    // The names in one folder of the scratch folder, sorted.
    std::vector<std::string> names(fs::path const& relative = {}) const {
        std::vector<std::string> found;
        for (auto const& entry : fs::directory_iterator(m_path / relative))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

  private:
    fs::path m_path;
};

inline void write_text(fs::path const& path, std::string const& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Sets (or, with nothing, removes) an environment variable until the end of the scope.
class ScopedVariable {
  public:
    ScopedVariable(char const* name, std::optional<std::string> value) : m_name(name) {
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedVariable(ScopedVariable const&) = delete;
    ScopedVariable& operator=(ScopedVariable const&) = delete;

  private:
    char const* m_name;
    std::optional<std::string> m_old;
};

}  // namespace tamsel::testing
