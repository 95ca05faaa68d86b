#pragma once

#include <filesystem>
#include <vector>

#include "base/result.h"

namespace tamsel::book_downloads {

// Appends the path of every file below `folder`, at any depth, in the order the file system
// lists them. An entry that is a folder (links followed) is descended into; one whose status
// cannot be read counts as a file. An error reading a folder or an entry fails the whole
// listing with the operating-system error text; what was appended so far stays.
Result<void> list_files_recursive(std::filesystem::path const& folder,
                                  std::vector<std::filesystem::path>& files);

}  // namespace tamsel::book_downloads
