// A 500,000,000-byte update package from a loopback HTTPS server, downloaded into the
// download folder while it is hashed and then proved, beside its anchor: curl fetching the
// same address into sha256sum. The peak resident size is reported, to show that the package
// never sits in memory. Then how long a cancel takes against a server that sends nothing.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/updates/package_download.h"
#include "app/updates/update_signature.h"
#include "base/digest.h"
#include "tests/app/updates/update_server.h"

namespace tamsel::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t package_bytes = 500'000'000;

double peak_resident_megabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The package file in /tmp, the server that serves it and the release that names it; all
// removed when the program ends.
struct Published {
    fs::path folder =
        fs::temp_directory_path() / ("tamsel-update-bench-" + std::to_string(::getpid()));
    fs::path package = folder / "package.deb";
    std::unique_ptr<testing::UpdateServer> server;
    updates::Release release;

    Published() {
        fs::create_directories(folder);
        Digest digest(Digest::Algorithm::Sha256);
        {
            std::string block(1 << 20, '\0');
            for (std::size_t index = 0; index < block.size(); ++index)
                block[index] = static_cast<char>((index * 131 + 7) & 0xFF);
            std::ofstream out(package, std::ios::binary);
            for (std::uint64_t written = 0; written < package_bytes;) {
                auto const size = std::min<std::uint64_t>(block.size(), package_bytes - written);
                out.write(block.data(), static_cast<std::streamsize>(size));
                digest.update(std::string_view(block.data(), size));
                written += size;
            }
        }
        server = std::make_unique<testing::UpdateServer>(folder);
        server->set_package({.file = package});
        updates::Package entry{.url = server->package_url("deb"),
                               .size = package_bytes,
                               .sha256 = digest.finish_hex(),
                               .signature = ""};
        entry.signature = testing::base64(server->keys().sign(updates::package_signature_message(
            "1.0.5", "deb", entry.url, entry.size, entry.sha256)));
        release = {.version = "1.0.5",
                   .date = "2026-12-20",
                   .notes = "",
                   .download_page = std::string(updates::download_page_address()),
                   .packages = {{"deb", entry}},
                   .missing_for_this_system = false};
    }
    ~Published() {
        server.reset();
        fs::remove_all(folder);
    }
};

Published& published() {
    static Published instance;
    return instance;
}

void download_and_verify_package(benchmark::State& state) {
    auto& from = published();
    std::atomic<bool> cancel{false};
    std::uint64_t records = 0;
    auto const before = peak_resident_megabytes();
    for (auto _ : state) {
        auto file = updates::download_update_package(
            from.server->source(), from.release, "deb", from.folder / "downloads", cancel,
            [&](updates::UpdateProgress const&) { ++records; });
        if (!file) {
            state.SkipWithError(file.error().render().c_str());
            break;
        }
        // The file is deleted here, with its owner.
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package_bytes));
    state.counters["progress_records"] = static_cast<double>(records) / state.iterations();
    state.counters["peak_rss_mb_before"] = before;
    state.counters["peak_rss_mb_after"] = peak_resident_megabytes();
}
BENCHMARK(download_and_verify_package)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The anchor: the same bytes through curl into sha256sum.
void anchor_curl_into_sha256sum(benchmark::State& state) {
    auto& from = published();
    auto command = "curl -s --cacert '" + (from.folder / "test-authority.pem").string() + "' '" +
                   from.server->package_url("deb") + "' | sha256sum > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package_bytes));
}
BENCHMARK(anchor_curl_into_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// From the cancel flag being set to the download's answer, with a server that has answered
// nothing (the wait for the response) or fallen silent inside the body.
void cancel_against_a_silent_server(benchmark::State& state) {
    auto& from = published();
    auto const sent = static_cast<std::size_t>(state.range(0));
    from.server->set_package({.body = std::string(100'000, 'x'), .silent_after = sent});
    auto release = from.release;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        std::chrono::steady_clock::time_point cancelled;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            cancelled = std::chrono::steady_clock::now();
            cancel = true;
        });
        auto const file = updates::download_update_package(from.server->source(), release, "deb",
                                                           from.folder / "downloads", cancel,
                                                           [](updates::UpdateProgress const&) {});
        auto const answered = std::chrono::steady_clock::now();
        canceller.join();
        if (file || file.error().render() != updates::update_cancelled) {
            state.SkipWithError("the download was not cancelled");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(answered - cancelled).count());
    }
    from.server->set_package({.file = from.package});
}
BENCHMARK(cancel_against_a_silent_server)
    ->Arg(0)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

}  // namespace
}  // namespace tamsel::bench
