/*
 * Writes download progress and update state as compact JSON text. Keys are assigned in the order
 * the replies promise, so moving an assignment changes the text that callers receive.
 */
#include "app/commands/status_replies.h"

#include "app/shell/app_config.h"

namespace tamsel::commands {

namespace {

template <typename T>
json::Ordered or_null(std::optional<T> const& value) {
    // Tests the optional, not its content: a known total of 0 is written as 0, and only an absent
    // one as null, with its key kept.
    return value ? json::Ordered(*value) : json::Ordered();
}

}  // namespace

std::string book_download_progress_reply(DownloadProgress const& progress) {
    json::Ordered reply = json::Ordered::object();
    reply["busy"] = progress.busy;
    reply["received"] = progress.received;
    reply["total"] = or_null(progress.total);
    reply["message"] = progress.message;
    return json::to_compact(reply);
}

std::string update_info_reply(UpdateStatus const& status) {
    json::Ordered reply = json::Ordered::object();
    reply["current"] = shell::product_version;
    reply["automatic"] = status.automatic;
    reply["kind"] = or_null(status.kind);
    reply["release"] = or_null(status.release);
    reply["newer"] = status.newer;
    return json::to_compact(reply);
}

}  // namespace tamsel::commands
