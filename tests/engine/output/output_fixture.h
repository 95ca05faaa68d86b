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

// The path in single quotation marks, for a shell command.
std::string shell_quoted(std::filesystem::path const& path);

// Writes the document in the format as "study." and the format in the folder and gives the
// path; a failed rendering fails the test and leaves an empty file.
std::filesystem::path written_document(ScratchFolder const& folder,
                                       output::Document const& document, std::string const& format);

// The PDF that LibreOffice makes of an office file, in the same folder (LibreOffice runs with
// a private profile there); the conversion failing fails the test.
std::filesystem::path libreoffice_pdf(ScratchFolder const& folder,
                                      std::filesystem::path const& file);

// The names in the folder, sorted.
std::vector<std::string> folder_entries(std::filesystem::path const& folder);

}  // namespace tamsel::testing
