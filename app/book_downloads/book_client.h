#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/book_downloads/book_sources.h"
#include "app/book_downloads/download_progress.h"
#include "base/guarded.h"
#include "base/result.h"

namespace tamsel::platform {
class TemporaryFile;
}

namespace tamsel::book_downloads {

// Size caps in bytes: a body of exactly the cap is accepted, one byte more is refused.
inline constexpr std::uint64_t book_file_cap = 100'000'000;
inline constexpr std::uint64_t links_file_cap = 10'000'000;
inline constexpr std::uint64_t source_list_cap = 10'000'000;

inline constexpr char const* book_user_agent = "Orvelle-Tamsel/0.8 book downloads";

// Time limits of the book client. Tests shorten them; real use keeps the standard ones.
struct ClientTimeouts {
    long connect_seconds = 15;
    // How long the response may take to begin, and again how long any read of its body may
    // wait for data.
    long reply_seconds = 120;
};

// The blocking HTTPS client of one book operation: the User-Agent, time limits, at most five
// redirects (https only), no compressed content encodings, 32 KiB reads, and the system's
// certificate store (plus the test authority of the sources, if any). It keeps its
// connection between requests. Not shared between threads.
class BookClient {
  public:
    static Result<BookClient> create(BookSources const& sources, ClientTimeouts timeouts = {});

    BookClient(BookClient&&) noexcept;
    BookClient& operator=(BookClient&&) noexcept;
    BookClient(BookClient const&) = delete;
    BookClient& operator=(BookClient const&) = delete;
    ~BookClient();

    // Receives the body of a successful GET, piece by piece; an error stops the download
    // and is its result.
    using Sink = std::function<Result<void>(std::string_view)>;

    // Sends a GET and streams the body to `sink`, counting it against `cap` (the declared
    // length before any byte, the running total after every piece), storing the counts in
    // `progress` after each piece and stopping at `cancel`. Fails with the download messages
    // of the book operation.
    Result<void> get(std::string const& url, std::uint64_t cap, std::atomic<bool> const& cancel,
                     Guarded<DownloadProgress>& progress, Sink const& sink);

    // The length that a HEAD request's final response declares in a well-formed
    // Content-Length header, when the request succeeds and the status is no error; nothing
    // in every other case.
    std::optional<std::uint64_t> declared_size(std::string const& url);

  private:
    struct Handle;
    explicit BookClient(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

// Streams a book file (or a verse-links file) into `file` while computing its SHA-256, and
// returns the digest as 64 lower-case hexadecimal digits. The caller owns the file and
// decides what to do with it after a failure.
Result<std::string> download_book_file(BookClient& client, std::string const& url,
                                       platform::TemporaryFile& file,
                                       std::atomic<bool> const& cancel,
                                       Guarded<DownloadProgress>& progress, std::uint64_t cap);

// Reads a source's list, an edition list or a checksum list into memory, capped at
// `source_list_cap`.
Result<std::string> fetch_source_bytes(BookClient& client, std::string const& url,
                                       std::atomic<bool> const& cancel,
                                       Guarded<DownloadProgress>& progress);

// The length a raw Content-Length header value states, read strictly: optional spaces and
// tabs around ASCII digits that fit in 64 bits, nothing else.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace tamsel::book_downloads
