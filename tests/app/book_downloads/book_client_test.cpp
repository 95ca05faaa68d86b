/*
 * Runs the download client against a local HTTPS server whose routes each answer in one particular
 * way: with or without a length, cut short, redirected, slow or exactly at a limit. The server,
 * its certificate authority and the folder are made once for the suite and shared through static
 * members, while each test has its own cancel flag and progress. Most tests go through fetch,
 * which collects a body in memory under a chosen cap; the larger ones call the client directly and
 * only count bytes. The final test checks the parsing of a length header without a server.
 */
#include "app/book_downloads/book_client.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "platform/files.h"
#include "tests/app/book_downloads/stand_in.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace book_downloads;

// Bytes whose order matters. index * 131 alone would repeat every 256 bytes; index / 977 shifts
// the pattern by one every 977 bytes, so a lost, doubled or swapped block changes the digest.
// Index 1 gives 131, and index 2 gives 262 & 0xFF = 6.
std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<char>((index * 131 + index / 977) & 0xFF);
    return bytes;
}

// One stand-in book source for the whole suite; each route shows one way a server answers.
class BookClientTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The routes are all in place before the server
    // starts, and the sources are filled in afterwards from its address.
    static void SetUpTestSuite() {
        folder = fs::temp_directory_path() / ("tamsel-client-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        authority = new TestAuthority(folder);
        stand_in = new StandIn(*authority);
        auto& server = stand_in->server();
        server.Get("/book", [](httplib::Request const& request, httplib::Response& response) {
            // Handlers run on the server's threads, so what they note for the test is written
            // under the mutex.
            std::lock_guard lock(seen_mutex);
            user_agent = request.get_header_value("User-Agent");
            accept_encoding = request.has_header("Accept-Encoding");
            response.set_content(pattern_bytes(100'000), "application/octet-stream");
        });
        server.Get("/empty", [](httplib::Request const&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain",
                                                  [](std::size_t, httplib::DataSink& sink) {
                                                      // Ends the body before a byte was written: a valid
                                                      // chunked reply with nothing in it and no length
                                                      // header.
                                                      sink.done();
                                                      return true;
                                                  });
        });
        // No declared length: the body comes in chunks of 10,000 bytes, `n` of them.
        server.Get(R"(/chunked/(\d+))", [](httplib::Request const& request,
                                           httplib::Response& response) {
            auto chunks = std::stoul(request.matches[1]);
            response.set_chunked_content_provider(
                "application/octet-stream", [chunks](std::size_t offset, httplib::DataSink& sink) {
                    // The offset counts the bytes sent so far. With n = 5 the chunks start at 0,
                    // 10,000 and so on to 40,000, and the call at 50,000 ends the body properly.
                    if (offset >= chunks * 10'000) {
                        sink.done();
                        return true;
                    }
                    std::string chunk(10'000, 'c');
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        // Declares `declared` bytes and sends `sent` before closing.
        server.Get(R"(/declared/(\d+)/sent/(\d+))",
                   [](httplib::Request const& request, httplib::Response& response) {
                       std::size_t declared = std::stoull(request.matches[1]);
                       std::size_t sent = std::stoull(request.matches[2]);
                       response.set_content_provider(
                           declared, "application/octet-stream",
                           [sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // Returning false breaks off the reply, so the client sees fewer
                               // bytes than the header promised. This is reached only when `sent`
                               // is smaller than `declared`.
                               if (offset >= sent)
                                   return false;  // the connection closes
                               // Bounded both by what the server still owes and by what the test
                               // wants sent: 1000 declared and 400 sent gives one chunk of 400.
                               std::string chunk(std::min<std::size_t>(length, sent - offset), 'd');
                               return sink.write(chunk.data(), chunk.size());
                           });
                   });
        // A chunked body whose connection is cut after the first chunk.
        server.Get("/cut", [](httplib::Request const&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](std::size_t offset, httplib::DataSink& sink) {
                                                      // Stops without done(), so the closing chunk never
                                                      // arrives. That is how the client can tell a cut
                                                      // body from a finished one although no length was
                                                      // declared.
                                                      if (offset > 0)
                                                          return false;
                                                      std::string chunk(5'000, 'x');
                                                      return sink.write(chunk.data(), chunk.size());
                                                  });
        });
        server.Get(R"(/status/(\d+))",
                   [](httplib::Request const& request, httplib::Response& response) {
                       // The status is taken from the path, and the body is sent whatever the
                       // status is.
                       response.status = std::stoi(request.matches[1]);
                       response.set_content("no such book", "text/plain");
                   });
        // /redirect/n answers with a redirect to /redirect/n-1; /redirect/0 serves the book.
        server.Get(R"(/redirect/(\d+))",
                   [](httplib::Request const& request, httplib::Response& response) {
                       // Counts down to 0, so /redirect/5 makes the client follow five redirects
                       // before it gets the text.
                       int left = std::stoi(request.matches[1]);
                       if (left == 0)
                           response.set_content("arrived", "text/plain");
                       else
                           response.set_redirect("/redirect/" + std::to_string(left - 1));
                   });
        // A body that trickles: 1,000 bytes every 50 ms, at most 200 times.
        server.Get("/slow", [](httplib::Request const&, httplib::Response& response) {
            response.set_content_provider(
                200'000, "application/octet-stream",
                [](std::size_t, std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    std::string chunk(1'000, 's');
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        server.Get("/exact-cap", [](httplib::Request const&, httplib::Response& response) {
            response.set_content_provider(
                book_file_cap, "application/octet-stream",
                [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // One block of 1 MiB is built on first use and sent again and again, so the
                    // server never holds the whole book in memory. The third bound keeps the last
                    // block from running past the declared length.
                    static std::string const block(1 << 20, 'b');
                    auto size = std::min({length, block.size(), book_file_cap - offset});
                    return sink.write(block.data(), size);
                });
        });
        stand_in->start();
        // One server plays all four sources. Its own authority has to be named here, or the client
        // would reject its certificate.
        sources = BookSources{.library = stand_in->origin(),
                              .crosswire = stand_in->origin(),
                              .ebible = stand_in->origin(),
                              .sefaria = stand_in->origin(),
                              .certificate_authority = authority->certificate_file()};
    }

    // Undoes the setup in reverse: the server goes before the authority it was built from, and the
    // folder goes last.
    static void TearDownTestSuite() {
        delete stand_in;
        delete authority;
        fs::remove_all(folder);
    }

    std::string address(std::string const& path) const { return stand_in->origin() + path; }

    // Fetches into memory with a given cap, through the same path as every download.
    Result<std::string> fetch(std::string const& path, std::uint64_t cap = source_list_cap) {
        // A new client for each fetch, while the cancel flag and the progress belong to the test
        // and carry over from one fetch to the next.
        auto client = BookClient::create(sources);
        EXPECT_TRUE(client) << client.error().render();
        std::string body;
        auto done = client->get(address(path), cap, cancel, progress, [&](std::string_view bytes) {
            body.append(bytes);
            return Result<void>();
        });
        // On failure the bytes collected so far are dropped and only the error is passed on.
        if (!done)
            return std::unexpected(done.error());
        return body;
    }

    DownloadProgress progress_now() {
        // Copies the whole struct under the lock, so `received` and `total` belong to the same
        // moment even while a download is running.
        return *progress.with_lock([](auto& p) { return p; });
    }

    static inline fs::path folder;
    static inline TestAuthority* authority = nullptr;
    static inline StandIn* stand_in = nullptr;
    static inline BookSources sources;
    // Guards the two values below, which a server thread writes and a test reads.
    static inline std::mutex seen_mutex;
    static inline std::string user_agent;
    // Starts as true so that the check for a missing header can pass only after the /book handler
    // has really run.
    static inline bool accept_encoding = true;

    // GoogleTest makes a new fixture object for each test, so a cancel set in one test does not
    // reach the next.
    std::atomic<bool> cancel{false};
    Guarded<DownloadProgress> progress;
};

// Compares the digest returned by the download with one computed from the expected bytes, and then
// compares the file's content itself, so neither check has to stand for the other.
TEST_F(BookClientTest, DownloadsABookWithItsDigestAndOurUserAgent) {
    auto client = BookClient::create(sources);
    ASSERT_TRUE(client);
    auto file = platform::TemporaryFile::create_unique(folder, ".book-download-");
    ASSERT_TRUE(file);
    auto digest =
        download_book_file(*client, address("/book"), *file, cancel, progress, book_file_cap);
    ASSERT_TRUE(digest) << digest.error().render();
    auto expected = pattern_bytes(100'000);
    EXPECT_EQ(*digest, sha256_hex(expected));
    EXPECT_EQ(digest->size(), 64u);
    // The file is closed before it is read back, so the comparison sees what was really written
    // out.
    ASSERT_TRUE(file->sync_and_close());
    EXPECT_EQ(*platform::read_file(file->path()), expected);
    {
        std::lock_guard lock(seen_mutex);
        // The request carries the program's own name, and it does not offer to accept compressed
        // replies.
        EXPECT_EQ(user_agent, "Orvelle-Tamsel/0.8 book downloads");
        EXPECT_FALSE(accept_encoding);
    }
    auto last = progress_now();
    EXPECT_EQ(last.received, 100'000u);
    EXPECT_EQ(last.total, 100'000u);
}

// A reply with neither a length nor any bytes counts as complete; it must not be mistaken for a
// download that ended early.
TEST_F(BookClientTest, AnEmptyBodyWithoutALengthHasTheDigestOfNoBytes) {
    auto body = fetch("/empty");
    ASSERT_TRUE(body) << body.error().render();
    EXPECT_EQ(*body, "");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Tries each cap at the exact limit, which is accepted, and just above it, which is refused.
// Declared lengths go over by a single byte, while the chunked route can only go over by a whole
// chunk, 60,000 bytes against 50,000.
TEST_F(BookClientTest, CapsHoldFromBothSides) {
    struct Case {
        std::string path;
        std::uint64_t cap;
        char const* error;  // null: accepted
    };
    Case const cases[] = {
        // Declared lengths, tested before the body.
        {"/declared/50000/sent/50000", 50'000, nullptr},
        {"/declared/50001/sent/50001", 50'000, "This download is too large"},
        // No declared length: the running total.
        {"/chunked/5", 50'000, nullptr},
        {"/chunked/6", 50'000, "This download is too large"},
        // The real caps of the list and the book file.
        {"/declared/10000000/sent/10000000", source_list_cap, nullptr},
        {"/declared/10000001/sent/10000001", source_list_cap, "This download is too large"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto body = fetch(c.path, c.cap);
        if (!c.error) {
            ASSERT_TRUE(body) << body.error().render();
            continue;
        }
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error().render(), c.error);
    }
}

// Calls the client directly in order to count what reaches the receiver. The declared length alone
// decides here, so neither the receiver nor the progress may have seen a byte.
TEST_F(BookClientTest, ABookDeclaringOneByteOverTheCapIsRefusedBeforeItsBody) {
    auto client = BookClient::create(sources);
    ASSERT_TRUE(client);
    std::uint64_t taken = 0;
    auto done = client->get(address("/declared/100000001/sent/100000001"), book_file_cap, cancel,
                            progress, [&](std::string_view bytes) {
                                taken += bytes.size();
                                return Result<void>();
                            });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().render(), "This download is too large");
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(progress_now().received, 0u);
}

// The counterpart at the limit itself. The bytes are counted and not kept, so the test needs no
// memory for a whole book.
TEST_F(BookClientTest, ABookOfExactlyTheCapDownloads) {
    auto client = BookClient::create(sources);
    ASSERT_TRUE(client);
    std::uint64_t taken = 0;
    auto done = client->get(address("/exact-cap"), book_file_cap, cancel, progress,
                            [&](std::string_view bytes) {
                                taken += bytes.size();
                                return Result<void>();
                            });
    ASSERT_TRUE(done) << done.error().render();
    EXPECT_EQ(taken, book_file_cap);
}

TEST_F(BookClientTest, FailuresCarryTheirMessagesAndCauses) {
    struct Case {
        std::string path;
        std::string text;  // the whole rendering, or its start when `prefix`
        bool prefix;
    };
    // An empty text means the fetch must succeed. A prefix is used where the message goes on with
    // a cause whose wording is not fixed here. The two redirect rows mark the limit: five are
    // followed, a sixth is an error. A short body with a declared length and a chunked body that
    // was cut have different messages.
    Case const cases[] = {
        {"/status/404",
         "The source refused the download or changed its address: the server answered with "
         "HTTP status 404",
         false},
        {"/status/503",
         "The source refused the download or changed its address: the server answered with "
         "HTTP status 503",
         false},
        {"/status/399", "", false},  // not an error status: the body is the reply
        {"/declared/1000/sent/400", "The download ended early. Try again", false},
        {"/cut", "The download was interrupted. Try again: ", true},
        {"/redirect/5", "", false},
        {"/redirect/6",
         "Cannot reach the book source. Check your connection and try again: ", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto body = fetch(c.path);
        if (c.text.empty()) {
            EXPECT_TRUE(body) << body.error().render();
            continue;
        }
        ASSERT_FALSE(body);
        if (c.prefix)
            EXPECT_TRUE(body.error().render().starts_with(c.text)) << body.error().render();
        else
            EXPECT_EQ(body.error().render(), c.text);
    }
}

// The server library passes the bytes still owed as `length`, so the route sends min(300, 900) =
// 300 bytes, and the client has to accept that as a complete body.
TEST_F(BookClientTest, ALongerBodyThanDeclaredGivesOnlyTheDeclaredBytes) {
    auto body = fetch("/declared/300/sent/900");
    ASSERT_TRUE(body) << body.error().render();
    EXPECT_EQ(body->size(), 300u);
}

// Three different causes share one main sentence: no listener, a certificate from an unknown
// authority, and plain http to a port that speaks TLS.
TEST_F(BookClientTest, NoServerAndAnUntrustedCertificateCannotBeReached) {
    auto client = BookClient::create(sources);
    ASSERT_TRUE(client);
    auto ignore = [](std::string_view) { return Result<void>(); };
    // Nothing listens on port 1 of this machine.
    auto closed = client->get("https://127.0.0.1:1/book", 10, cancel, progress, ignore);
    ASSERT_FALSE(closed);
    EXPECT_TRUE(closed.error().render().starts_with(
        "Cannot reach the book source. Check your connection and try again: "));

    // The standard sources do not name the test's authority, so the certificate that was fine for
    // the other client cannot be verified by this one.
    auto standard = BookClient::create(BookSources::standard());
    ASSERT_TRUE(standard);
    auto untrusted = standard->get(address("/book"), book_file_cap, cancel, progress, ignore);
    ASSERT_FALSE(untrusted);
    // message() is the sentence without its cause, so it can be compared in full; render() above
    // adds the cause after a colon.
    EXPECT_EQ(untrusted.error().message(),
              "Cannot reach the book source. Check your connection and try again");

    auto plain = client->get("http://127.0.0.1:" + std::to_string(stand_in->port()) + "/book", 10,
                             cancel, progress, ignore);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message(),
              "Cannot reach the book source. Check your connection and try again");
}

// A second thread waits for the first bytes and then sets the flag while fetch is still blocked in
// this one. If no byte came, it would give up after 400 waits of 25 ms and cancel all the same, so
// join() below cannot hang on it.
TEST_F(BookClientTest, CancelStopsASlowBodyRightAfterAChunk) {
    std::thread canceller([this] {
        // Bounded: the body trickles for ten seconds at most.
        for (int tries = 0; tries < 400 && progress_now().received == 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        cancel = true;
    });
    auto body = fetch("/slow", book_file_cap);
    canceller.join();
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().render(), "Download cancelled");
    auto last = progress_now();
    // More than nothing and less than the whole: the download was truly under way and stopped
    // before its end. The progress is read before the second fetch, which uses the same object.
    EXPECT_GT(last.received, 0u);
    EXPECT_LT(last.received, 200'000u);
    EXPECT_EQ(last.total, 200'000u);

    // Set before the request, nothing is sent.
    auto again = fetch("/book");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().render(), "Download cancelled");
}

// Every case without a usable size gives an empty optional and not an error, so callers can treat
// the size as optional information.
TEST_F(BookClientTest, TheDeclaredSizeComesFromAWellFormedHeaderOnly) {
    auto client = BookClient::create(sources);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->declared_size(address("/book")), 100'000u);
    // The redirects are followed, and the size is that of the final text, "arrived", 7 bytes.
    EXPECT_EQ(client->declared_size(address("/redirect/2")), 7u);
    // This reply has a body and a length of its own, but the size of an error page is not the size
    // of the book.
    EXPECT_EQ(client->declared_size(address("/status/404")), std::nullopt);
    EXPECT_EQ(client->declared_size(address("/chunked/1")), std::nullopt);
    EXPECT_EQ(client->declared_size("not an address"), std::nullopt);
}

TEST(ContentLength, IsReadStrictly) {
    struct Case {
        std::string_view value;
        std::optional<std::uint64_t> length;
    };
    // Spaces and tabs around the number are allowed, but not inside it. 18446744073709551615 is
    // the largest 64-bit value; one more gives no length instead of wrapping round to 0. Signs,
    // letters, control characters and bytes outside ASCII are refused even next to valid digits.
    Case const cases[] = {
        {"12", 12},
        {" \t12 ", 12},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+12", std::nullopt},
        {"-1", std::nullopt},
        {"1 2", std::nullopt},
        {"12abc", std::nullopt},
        {"1\x7f", std::nullopt},
        {"\xc2\xb9", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_content_length(c.value), c.length);
    }
}

}  // namespace
}  // namespace tamsel::testing
