#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tamsel::platform {

// A new folder of one run's own, removed with everything in it when its owner goes. Removal
// failures are ignored: nothing can be done about them, and the name is never reused.
class ScratchFolder {
  public:
    // Creates "<parent>/<prefix><6 random letters and digits>" with mode 0700, drawing the
    // characters again while the name exists. The error is the operating-system error text.
    static Result<ScratchFolder> create(std::filesystem::path const& parent,
                                        std::string_view prefix);

    ScratchFolder(ScratchFolder&& other) noexcept : m_folder(std::move(other.m_folder)) {
        other.m_folder.clear();
    }
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    ~ScratchFolder();

    std::filesystem::path const& path() const { return m_folder; }

  private:
    explicit ScratchFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    std::filesystem::path m_folder;
};

}  // namespace tamsel::platform
