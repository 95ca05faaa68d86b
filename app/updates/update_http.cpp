/*
 * Performs one GET through a libcurl multi handle, driven by a loop on the calling thread that
 * waits in short slices and looks at the cancel flag and the silence limit between them. The
 * callbacks run inside curl_multi_perform and share a Transfer with the loop, where they renew the
 * time of the last data and record why they stopped. That recorded reason is returned ahead of
 * libcurl's own result, which would only say that writing failed.
 */
#include "app/updates/update_http.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace tamsel::updates {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting transfer looks at the cancel flag and its time limit.
constexpr int wake_milliseconds = 100;

struct CleanupEasy {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CleanupMulti {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Global set-up has to be finished before a handle is made; call_once makes concurrent first
// requests wait for it.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* curl;
    BodySink const* sink;
    std::optional<UpdateRequestFailure> stop;
    // Counted from construction, so the time spent connecting also falls under wait_limit.
    Clock::time_point last_data = Clock::now();
    bool status_checked = false;

    bool status_is_success() const {
        // Stays 0 while no response has arrived, which does not count as success.
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code >= 200 && code <= 299;
    }
};

// Header lines only renew the silence timer. Returning any other count than the one received would
// make libcurl abort the transfer.
std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->last_data = Clock::now();
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.last_data = Clock::now();
    // The status is known once the body begins, so the first block is the place to test it. A
    // response without a body never comes here, which is why the status is tested again after the
    // loop.
    if (!transfer.status_checked) {
        transfer.status_checked = true;
        if (!transfer.status_is_success()) {
            transfer.stop = {UpdateRequestFailure::Kind::Status, Error("status")};
            return CURL_WRITEFUNC_ERROR;
        }
    }
    if (auto taken = (*transfer.sink)(std::string_view(data, size * count)); !taken) {
        transfer.stop = {UpdateRequestFailure::Kind::Stopped, taken.error()};
        return CURL_WRITEFUNC_ERROR;
    }
    return size * count;
}

std::unexpected<UpdateRequestFailure> fail(UpdateRequestFailure::Kind kind, std::string text) {
    return std::unexpected(UpdateRequestFailure{kind, Error(std::move(text))});
}

}  // namespace

std::expected<void, UpdateRequestFailure> get_from_update_server(UpdateRequest const& request,
                                                                 BodySink const& sink) {
    using Kind = UpdateRequestFailure::Kind;
    initialise_curl_once();
    std::unique_ptr<CURL, CleanupEasy> easy(curl_easy_init());
    std::unique_ptr<CURLM, CleanupMulti> multi(curl_multi_init());
    if (!easy || !multi)
        return fail(Kind::Unreachable, "no HTTP client");
    Transfer transfer{.curl = easy.get(), .sink = &sink, .stop = std::nullopt};
    CURL* curl = easy.get();
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect could lead away from the origin that was tested; unfollowed, a 302 ends as a
    // Status failure.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_limit.count() * 1000));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (request.certificate_authority)
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.certificate_authority->c_str());
    if (curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        return fail(Kind::Unreachable, "no HTTP client");
    // Removed before either handle is cleaned up.
    struct Detach {
        CURLM* multi;
        CURL* curl;
        ~Detach() { curl_multi_remove_handle(multi, curl); }
    } const detach{multi.get(), curl};

    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            return fail(Kind::Unreachable, "the HTTP client failed");
        // Tested before `running`, because a callback that aborts the transfer also brings that
        // count to 0.
        if (transfer.stop)
            return std::unexpected(std::move(*transfer.stop));
        if (running == 0)
            break;
        if (request.cancel && request.cancel->load())
            return fail(Kind::Cancelled, "cancelled");
        if (Clock::now() - transfer.last_data > request.wait_limit)
            return fail(Kind::Unreachable, "the server sent nothing in time");
        // Socket activity ends the poll early, so the 100 ms only bound the wait of a silent
        // transfer.
        if (curl_multi_poll(multi.get(), nullptr, 0, wake_milliseconds, nullptr) != CURLM_OK)
            return fail(Kind::Unreachable, "the HTTP client failed");
    }

    int left = 0;
    CURLcode result = CURLE_OK;
    // curl_multi_perform does not return a transfer's own error; it arrives as a DONE message,
    // here for the single handle added.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    if (transfer.stop)
        return std::unexpected(std::move(*transfer.stop));
    if (result != CURLE_OK)
        return fail(Kind::Unreachable, curl_easy_strerror(result));
    if (!transfer.status_is_success())
        return fail(Kind::Status, "status");
    return {};
}

}  // namespace tamsel::updates
