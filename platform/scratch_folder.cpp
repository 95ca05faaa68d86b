#include "platform/scratch_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace tamsel::platform {

Result<ScratchFolder> ScratchFolder::create(std::filesystem::path const& parent,
                                            std::string_view prefix) {
    // A clash needs the same prefix and the same six characters; a few tries are plenty, and
    // a folder that keeps failing for another reason stops the loop.
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto const folder = parent / (std::string(prefix) + random_name(6));
        if (::mkdir(folder.c_str(), 0700) == 0)
            return ScratchFolder(folder);
        if (errno != EEXIST)
            return failure(os_error(errno));
    }
    return failure(os_error(EEXIST));
}

ScratchFolder::~ScratchFolder() {
    if (m_folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

}  // namespace tamsel::platform
