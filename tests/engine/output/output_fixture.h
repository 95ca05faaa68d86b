#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/output/document.h"

namespace tamsel::testing {

// A small document with Latin, Hebrew and Syriac text, a two-cell and a one-cell row.
output::Document mixed_script_document();

// A fresh, empty folder under the system's temporary folder, removed with the object.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    std::filesystem::path const& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

std::string read_file_bytes(std::filesystem::path const& path);
void write_file_bytes(std::filesystem::path const& path, std::string const& bytes);

// Runs a shell command and gives its standard output; the exit status goes to `status`.
std::string run_command(std::string const& command, int* status = nullptr);

// The names in the folder, sorted.
std::vector<std::string> folder_entries(std::filesystem::path const& folder);

}  // namespace tamsel::testing
