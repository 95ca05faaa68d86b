/*
 * Keeps one log per company with one JSON record to a line, and empties a log or reads it back
 * whole.
 */
#include "engine/assistant/request_log.h"

#include <fcntl.h>

#include "base/text.h"
#include "platform/file_descriptor.h"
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
    return platform::append_and_sync(request_log_path(folder, company), line);
}

Result<void> clear_request_log(fs::path const& path) {
    // One open covers both cases: a missing log is created and an existing one is cut to nothing.
    auto file = TRY(platform::FileDescriptor::open(path, O_WRONLY | O_CREAT | O_TRUNC));
    return file.close();
}

Result<std::string> read_request_log(fs::path const& path) {
    std::error_code error;
    bool present = fs::exists(path, error);
    // Only a definite absence counts as an empty log; if the check itself fails, the read is still
    // attempted.
    if (!present && !error)
        return std::string();
    auto text = TRY(platform::read_file(path));
    if (!is_valid_utf8(text))
        return failure(log_not_text_text);
    return text;
}

}  // namespace tamsel::assistant
