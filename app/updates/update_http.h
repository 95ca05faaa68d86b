#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::updates {

// One GET to the update server. The address has passed the origin rule already; the client
// follows no redirect, speaks only https, adds no header of its own and sets no limit on the
// whole transfer.
struct UpdateRequest {
    std::string url;
    // The authority that signed a test server's certificate; else the system's store.
    std::optional<std::filesystem::path> certificate_authority;
    std::chrono::seconds connect_limit{10};
    // How long the response head, and then each later block of the body, may take.
    std::chrono::seconds wait_limit{30};
    // Looked at every 100 ms while waiting, so that a cancel ends even a silent transfer
    // within about that time. Null for a request that cannot be cancelled.
    std::atomic<bool> const* cancel = nullptr;
};

// Why a request failed.
struct UpdateRequestFailure {
    enum class Kind {
        Unreachable,  // no client, no connection, a time limit, a broken transfer
        Status,       // the server answered with a status outside 200 to 299
        Cancelled,    // the cancel flag was seen set
        Stopped,      // the body sink refused a block; `error` is its error
    };
    Kind kind;
    Error error;
};

// Takes each block of a successful response's body in order; an error stops the transfer.
using BodySink = std::function<Result<void>(std::string_view block)>;

// Sends the GET and hands the body to `sink` block by block. The status is tested before the
// first block is given, so a refused answer's body never reaches the sink.
std::expected<void, UpdateRequestFailure> get_from_update_server(UpdateRequest const& request,
                                                                 BodySink const& sink);

}  // namespace tamsel::updates
