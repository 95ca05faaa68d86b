// A 100,000,000-byte book file from a loopback HTTPS stand-in, streamed into a file with its
// SHA-256, beside its anchor: curl fetching the same address into sha256sum.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/book_downloads/book_client.h"
#include "platform/files.h"
#include "tests/app/book_downloads/stand_in.h"

namespace tamsel::bench {
namespace {

namespace fs = std::filesystem;
using namespace book_downloads;

// The size travels in the address: address() appends it to /big/, and the route in Source reads it
// back from there, so this constant alone decides how much is served and how many bytes the rates
// are worked out from.
constexpr std::uint64_t book_bytes = 100'000'000;

struct Source {
    fs::path folder =
        fs::temp_directory_path() / ("tamsel-download-bench-" + std::to_string(::getpid()));
    std::unique_ptr<testing::TestAuthority> authority;
    std::unique_ptr<testing::StandIn> stand_in;

    Source() {
        fs::create_directories(folder);
        authority = std::make_unique<testing::TestAuthority>(folder);
        stand_in = std::make_unique<testing::StandIn>(*authority);
        // The route is added before start(), so it is in place when the first request comes.
        stand_in->server().Get(
            R"(/big/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
                std::size_t size = std::stoull(request.matches[1]);
                response.set_content_provider(
                    size, "application/octet-stream",
                    [size](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        // Built once, on the first call, and reused by later requests, so that
                        // making the bytes does not weigh on each chunk. The pattern starts 7,
                        // 138, 13 and repeats every 256 bytes.
                        static std::string const block = [] {
                            std::string bytes(1 << 20, '\0');
                            for (std::size_t index = 0; index < bytes.size(); ++index)
                                bytes[index] = static_cast<char>((index * 131 + 7) & 0xFF);
                            return bytes;
                        }();
                        // One call sends at most 1 MiB. In whole blocks, the 100,000,000 bytes
                        // take 95 of them (99,614,720 bytes) and a last piece of 385,280, where
                        // size - offset is the smallest of the three. A failed write returns
                        // false, which ends the transfer.
                        return sink.write(block.data(),
                                          std::min({length, block.size(), size - offset}));
                    });
            });
        stand_in->start();
    }
    // The server goes first, while its authority and folder still exist; only then is the folder
    // deleted.
    ~Source() {
        stand_in.reset();
        fs::remove_all(folder);
    }
    std::string address() const {
        return stand_in->origin() + "/big/" + std::to_string(book_bytes);
    }
};

// Built on the first call. Both benchmarks call it ahead of their timed loop, so starting the
// server is not measured.
Source& source() {
    static Source instance;
    return instance;
}

void download_book_file_with_digest(benchmark::State& state) {
    auto& from = source();
    BookSources sources{.library = from.stand_in->origin(),
                        .crosswire = from.stand_in->origin(),
                        .ebible = from.stand_in->origin(),
                        .sefaria = from.stand_in->origin(),
                        .certificate_authority = from.authority->certificate_file()};
    std::atomic<bool> cancel{false};
    Guarded<DownloadProgress> progress;
    for (auto _ : state) {
        // Client and temporary file are new in each run, so their creation is part of the measured
        // time.
        auto client = BookClient::create(sources);
        auto file = platform::TemporaryFile::create_unique(from.folder, ".book-download-");
        if (!client || !file) {
            state.SkipWithError("cannot start");
            break;
        }
        auto digest =
            download_book_file(*client, from.address(), *file, cancel, progress, book_file_cap);
        if (!digest) {
            state.SkipWithError(digest.error().render().c_str());
            break;
        }
        benchmark::DoNotOptimize(digest->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * book_bytes));
}
BENCHMARK(download_book_file_with_digest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The anchor: the same bytes through curl into sha256sum.
void anchor_curl_into_sha256sum(benchmark::State& state) {
    auto& from = source();
    // curl gets the same certificate file and the same address as the client above.
    auto command = "curl -s --cacert '" + from.authority->certificate_file().string() + "' '" +
                   from.address() + "' | sha256sum > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * book_bytes));
}
BENCHMARK(anchor_curl_into_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace tamsel::bench
