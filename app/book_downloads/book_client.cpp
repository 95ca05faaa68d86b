/*
 * Downloads over HTTPS with libcurl, one request at a time on a handle that is kept between
 * requests. get and declared_size each put a Transfer on the stack and give its address to
 * libcurl, which calls on_header for each header line and on_body for each piece of the body while
 * curl_easy_perform runs. on_body can only tell libcurl to stop, so it records the reason as a
 * Stop in the Transfer, and get turns that into a message afterwards. download_book_file and
 * fetch_source_bytes call get with a sink that fills a file or a string.
 */
#include "app/book_downloads/book_client.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "app/book_downloads/book_messages.h"
#include "base/digest.h"
#include "base/integer.h"
#include "base/text.h"
#include "platform/files.h"

namespace tamsel::book_downloads {

namespace {

// curl_easy_setopt is variadic and reads number options as long, so these two constants must keep
// that type.
constexpr long read_buffer_bytes = 32 * 1024;
constexpr long redirect_limit = 5;

constexpr char const* unreachable_text =
    "Cannot reach the book source. Check your connection and try again";
constexpr char const* refused_text = "The source refused the download or changed its address";
constexpr char const* too_large_text = "This download is too large";
constexpr char const* interrupted_text = "The download was interrupted. Try again";
constexpr char const* ended_early_text = "The download ended early. Try again";

struct CleanupCurl {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// curl_global_init has to run before the first handle is made. call_once lets clients created at
// the same time on several threads share a single run.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Why the write callback stopped a transfer; kept so that the transfer's error is ours and
// not the client's generic "write error".
enum class Stop { None, Cancelled, TooLarge, Refused, SinkFailed };

// The headers of the response being received. A new status line starts a new response, so
// after a redirect or an interim answer only the final response's headers remain.
struct ResponseHeaders {
    std::vector<std::string> lines;
    bool final_complete = false;  // the final response's header block has ended

    // Goes through all lines, since the header may be repeated: 512 twice gives 512, 512 and then
    // 513 gives nothing, and one malformed value also makes the answer nothing.
    std::optional<std::uint64_t> content_length() const {
        std::optional<std::uint64_t> length;
        for (auto const& line : lines) {
            auto colon = line.find(':');
            if (colon == std::string::npos ||
                !equals_ignoring_ascii_case(std::string_view(line).substr(0, colon),
                                            "content-length"))
                continue;
            auto value = parse_content_length(std::string_view(line).substr(colon + 1));
            // Two lengths that disagree state none.
            if (!value || (length && *length != *value))
                return std::nullopt;
            length = value;
        }
        return length;
    }

    bool has_location() const {
        return std::ranges::any_of(lines, [](std::string const& line) {
            return starts_with_ignoring_ascii_case(line, "location:");
        });
    }
};

// The state of one request, shared by the callbacks and the method that started it. It only points
// to the flag, the progress record and the sink, so they must outlive curl_easy_perform.
struct Transfer {
    Transfer(CURL* curl, std::uint64_t cap, std::atomic<bool> const& cancel,
             Guarded<DownloadProgress>& progress, BookClient::Sink const& sink)
        : curl(curl), cap(cap), cancel(&cancel), progress(&progress), sink(&sink) {}

    CURL* curl;
    std::uint64_t cap;
    std::atomic<bool> const* cancel;
    Guarded<DownloadProgress>* progress;
    BookClient::Sink const* sink;

    ResponseHeaders headers;
    bool body_started = false;
    std::optional<std::uint64_t> declared;
    long status = 0;
    std::uint64_t received = 0;
    Stop stop = Stop::None;
    Error stop_error;

    long response_code() const {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // The checks before the first byte of the body is taken: the status, the declared
    // length against the cap, and the cancel flag.
    Stop check_response() {
        // The status is judged first, so a 404 with a huge declared length is reported as refused
        // and not as too large.
        status = response_code();
        declared = headers.content_length();
        if (status >= 400 && status <= 599)
            return Stop::Refused;
        if (declared && *declared > cap)
            return Stop::TooLarge;
        if (cancel->load())
            return Stop::Cancelled;
        return Stop::None;
    }

    // Counts the piece before handing it on, so a piece that passes the cap never reaches the
    // sink. With a cap of 10,000,000 and 9,999,000 received, a piece of 2,000 bytes makes
    // 10,001,000 and stops the transfer; the sink keeps what it got earlier. Progress is stored
    // only after the sink took the piece, and cancel is tested last.
    Stop take(std::string_view bytes) {
        received += bytes.size();
        if (received > cap)
            return Stop::TooLarge;
        if (auto written = (*sink)(bytes); !written) {
            stop_error = written.error();
            return Stop::SinkFailed;
        }
        auto stored = progress->with_lock([&](DownloadProgress& record) {
            record.received = received;
            record.total = declared;
        });
        if (!stored) {
            stop_error = stored.error();
            return Stop::SinkFailed;
        }
        if (cancel->load())
            return Stop::Cancelled;
        return Stop::None;
    }
};

// The data is not null-terminated, hence the view with an explicit length. libcurl aborts the
// transfer unless the full length is returned, so the return value ignores the stripping of the
// line end.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (line.ends_with('\n') || line.ends_with('\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        transfer.headers = {};
    } else if (line.empty()) {
        // An empty line ends a header block, though not always the last one. A 100 is followed by
        // the real answer, and a 301 with a Location header by the response of the new address; a
        // 301 without one is itself final.
        long code = transfer.response_code();
        bool interim = code >= 100 && code < 200;
        bool followed = code >= 300 && code < 400 && transfer.headers.has_location();
        if (!interim && !followed)
            transfer.headers.final_complete = true;
    } else {
        transfer.headers.lines.emplace_back(line);
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (!transfer.body_started) {
        transfer.body_started = true;
        // Runs once, before the first piece is passed on, so the body of a 4xx or 5xx response
        // never reaches the sink.
        transfer.stop = transfer.check_response();
        if (transfer.stop != Stop::None)
            return CURL_WRITEFUNC_ERROR;
    }
    transfer.stop = transfer.take(std::string_view(data, length));
    return transfer.stop == Stop::None ? length : CURL_WRITEFUNC_ERROR;
}

Error stop_error(Transfer const& transfer) {
    switch (transfer.stop) {
        case Stop::Cancelled:
            return Error(download_cancelled_text);
        case Stop::TooLarge:
            return Error(too_large_text);
        case Stop::Refused:
            return Error(refused_text, {"the server answered with HTTP status " +
                                        std::to_string(transfer.status)});
        case Stop::SinkFailed:
        case Stop::None:
            break;
    }
    return transfer.stop_error;
}

}  // namespace

// Lives on the heap so that error_buffer, whose address libcurl keeps, stays in place when the
// BookClient is moved.
struct BookClient::Handle {
    std::unique_ptr<CURL, CleanupCurl> curl;
    char error_buffer[CURL_ERROR_SIZE] = {};

    std::string error_text(CURLcode code) const {
        std::string text = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
        return text;
    }
};

BookClient::BookClient(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
// Defined here and not in the header because destroying the unique_ptr needs the complete Handle.
BookClient::BookClient(BookClient&&) noexcept = default;
BookClient& BookClient::operator=(BookClient&&) noexcept = default;
BookClient::~BookClient() = default;

Result<BookClient> BookClient::create(BookSources const& sources, ClientTimeouts timeouts) {
    initialise_curl_once();
    auto handle = std::make_unique<Handle>();
    handle->curl.reset(curl_easy_init());
    if (!handle->curl)
        return failure("The book download client could not be started");
    CURL* curl = handle->curl.get();
    CURLcode code = CURLE_OK;
    // Keeps the first failure: once code is set, the remaining options are skipped and the test
    // after them reports that one.
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, handle->error_buffer);
    set(CURLOPT_USERAGENT, book_user_agent);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, redirect_limit);
    set(CURLOPT_CONNECTTIMEOUT, timeouts.connect_seconds);
    // No byte for this long, while waiting for the answer or for more of the body, ends the
    // transfer.
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, timeouts.reply_seconds);
    set(CURLOPT_BUFFERSIZE, read_buffer_bytes);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (sources.certificate_authority)
        set(CURLOPT_CAINFO, sources.certificate_authority->c_str());
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_WRITEFUNCTION, on_body);
    if (code != CURLE_OK)
        return failure(
            Error("The book download client could not be started", {curl_easy_strerror(code)}));
    return BookClient(std::move(handle));
}

Result<void> BookClient::get(std::string const& url, std::uint64_t cap,
                             std::atomic<bool> const& cancel, Guarded<DownloadProgress>& progress,
                             Sink const& sink) {
    if (cancel.load())
        return failure(download_cancelled_text);
    CURL* curl = m_handle->curl.get();
    Transfer transfer(curl, cap, cancel, progress, sink);
    // The handle is reused; without this, the text of an earlier failure could be shown for this
    // request.
    m_handle->error_buffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    CURLcode code = curl_easy_perform(curl);

    // Comes before the test of code. A callback that stops the transfer also makes
    // curl_easy_perform fail, and the user would read that the download was interrupted instead of
    // the real reason.
    if (transfer.stop != Stop::None)
        return failure(stop_error(transfer));
    if (code != CURLE_OK) {
        // Without a final header block there was no usable answer: for example, the name did not
        // resolve, the connection failed or the redirects ran past the limit.
        if (!transfer.headers.final_complete)
            return failure(Error(unreachable_text, {m_handle->error_text(code)}));
        if (code == CURLE_PARTIAL_FILE && transfer.headers.content_length())
            return failure(ended_early_text);
        return failure(Error(interrupted_text, {m_handle->error_text(code)}));
    }
    // With an empty body on_body is never called, so its checks run here. Without them an empty
    // 404 would pass, and declared would stay unset for the comparison below.
    if (!transfer.body_started) {
        transfer.stop = transfer.check_response();
        if (transfer.stop != Stop::None)
            return failure(stop_error(transfer));
    }
    if (cancel.load())
        return failure(download_cancelled_text);
    if (transfer.declared && transfer.received != *transfer.declared)
        return failure(ended_early_text);
    return {};
}

// Only the headers matter here. A HEAD response has no body, so the cap of 0, the sink and the
// progress record merely complete the Transfer. The user's cancel flag is not passed in; details
// tests it after the call.
std::optional<std::uint64_t> BookClient::declared_size(std::string const& url) {
    CURL* curl = m_handle->curl.get();
    std::atomic<bool> never{false};
    Guarded<DownloadProgress> unused;
    Sink ignore = [](std::string_view) -> Result<void> { return {}; };
    Transfer transfer(curl, 0, never, unused, ignore);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    CURLcode code = curl_easy_perform(curl);
    // Put back before any return, because the handle is shared with get, which needs the body.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    if (code != CURLE_OK || !transfer.headers.final_complete)
        return std::nullopt;
    long status = transfer.response_code();
    if (status >= 400 && status <= 599)
        return std::nullopt;
    return transfer.headers.content_length();
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    // Only tab and visible ASCII may stand in the value.
    if (!std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); }))
        return std::nullopt;
    // A value of 1024 between spaces or tabs is trimmed to 1024, while "1 024", "+5" and an empty
    // value give nothing.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Digits alone can still be too large: 18446744073709551616 is one more than 64 bits can hold.
    auto parsed = parse_u64(value);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

Result<std::string> download_book_file(BookClient& client, std::string const& url,
                                       platform::TemporaryFile& file,
                                       std::atomic<bool> const& cancel,
                                       Guarded<DownloadProgress>& progress, std::uint64_t cap) {
    Digest digest(Digest::Algorithm::Sha256);
    TRY(client.get(url, cap, cancel, progress, [&](std::string_view bytes) -> Result<void> {
        // Written first, so the digest takes in no piece that the file refused. An error returned
        // here ends the transfer as SinkFailed and comes back from get unchanged.
        TRY(file.write(bytes));
        digest.update(bytes);
        return {};
    }));
    return digest.finish_hex();
}

Result<std::string> fetch_source_bytes(BookClient& client, std::string const& url,
                                       std::atomic<bool> const& cancel,
                                       Guarded<DownloadProgress>& progress) {
    std::string body;
    TRY(client.get(url, source_list_cap, cancel, progress, [&](std::string_view bytes) {
        body.append(bytes);
        return Result<void>();
    }));
    return body;
}

}  // namespace tamsel::book_downloads
