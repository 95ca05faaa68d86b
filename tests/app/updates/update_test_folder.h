#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/scratch_folder.h"

namespace tamsel::testing {

// A scratch folder of one test under the system's temporary folder.
inline platform::ScratchFolder update_scratch() {
    return MUST(
        platform::ScratchFolder::create(std::filesystem::temp_directory_path(), "update-test-"));
}

// Writes `text` to `path` with the permission bits `mode`.
inline void write_file(std::filesystem::path const& path, std::string const& text,
                       mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

}  // namespace tamsel::testing
