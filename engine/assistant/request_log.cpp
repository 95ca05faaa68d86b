#include "engine/assistant/request_log.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"

namespace tamsel::assistant {
namespace fs = std::filesystem;

fs::path request_log_path(fs::path const& folder, std::string_view company) {
    return folder / (std::string(company) + ".jsonl");
}

Result<void> append_request_log(fs::path const& folder, std::string_view company,
                                json::Value const& record) {
    std::string line = json::to_compact(record);
    line += '\n';
    fs::path const path = request_log_path(folder, company);
    // O_APPEND puts every record at the end even if another program writes the file meanwhile.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return failure(os_error(errno));
    std::size_t written = 0;
    while (written < line.size()) {
        ssize_t count = ::write(descriptor, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            int error = count < 0 ? errno : EIO;
            ::close(descriptor);
            return failure(os_error(error));
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(descriptor) != 0) {
        int error = errno;
        ::close(descriptor);
        return failure(os_error(error));
    }
    if (::close(descriptor) != 0)
        return failure(os_error(errno));
    return {};
}

Result<void> clear_request_log(fs::path const& path) {
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return failure(os_error(errno));
    if (::close(descriptor) != 0)
        return failure(os_error(errno));
    return {};
}

Result<std::string> read_request_log(fs::path const& path) {
    std::error_code error;
    bool present = fs::exists(path, error);
    if (!present && !error)
        return std::string();
    return platform::read_file(path);
}

}  // namespace tamsel::assistant
