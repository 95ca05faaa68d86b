// Installing CrossWire's WH2006 from a loopback HTTPS stand-in, the whole install: the
// download with its digest, unpacking, the converter program (the real tamsel-sword), the
// module opener's proof, the copy into the kind folder and the first verse.
#include <unistd.h>

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/book_downloads/install_book.h"
#include "platform/files.h"
#include "tests/app/book_downloads/book_fixtures.h"
#include "tests/app/book_downloads/stand_in.h"

namespace tamsel::bench {
namespace {

namespace fs = std::filesystem;
using namespace book_downloads;

struct Source {
    fs::path folder =
        fs::temp_directory_path() / ("tamsel-install-bench-" + std::to_string(::getpid()));
    std::unique_ptr<testing::TestAuthority> authority;
    std::unique_ptr<testing::StandIn> stand_in;
    BookSources sources;

    // The server must be running and its folder present before the benchmark asks for an origin,
    // so the whole setup happens here, outside the timed loop.
    Source() {
        fs::create_directories(folder);
        authority = std::make_unique<testing::TestAuthority>(folder);
        stand_in = std::make_unique<testing::StandIn>(*authority);
        // The archive is read once and kept in the handler by value, so serving it reads no file
        // during a timed run.
        auto archive = *platform::read_file(TAMSEL_SHARED_DATA "/samples/crosswire/WH2006.zip");
        stand_in->server().Get("/WH2006.zip",
                               [archive](httplib::Request const&, httplib::Response& response) {
                                   response.set_content(archive, "application/zip");
                               });
        stand_in->start();
        sources = {.library = stand_in->origin(),
                   .crosswire = stand_in->origin(),
                   .ebible = stand_in->origin(),
                   .sefaria = stand_in->origin(),
                   .certificate_authority = authority->certificate_file()};
    }
    // Stops the server before deleting the folder that its authority was created in.
    ~Source() {
        stand_in.reset();
        fs::remove_all(folder);
    }
};

void install_wh2006_from_the_stand_in(benchmark::State& state) {
    // Static, so the server is set up once even if the library calls this function more than once,
    // and it outlives the Downloads object below.
    static Source source;
    auto const entry = testing::wh2006_entry(source.stand_in->origin() + "/WH2006.zip");
    auto const downloads_folder = source.folder / "downloads";
    Downloads downloads(source.folder / "modules", TAMSEL_SWORD_PROGRAM, source.sources);
    for (auto _ : state) {
        // Both the downloaded archive and the installed module are removed, so every run does the
        // whole install and not a repeat over existing files. On the first run the folders may be
        // missing, which remove_all accepts. The deletion is kept out of the time.
        state.PauseTiming();
        fs::remove_all(downloads_folder);
        fs::remove_all(source.folder / "modules");
        state.ResumeTiming();
        // The client is built per operation, as every book operation does.
        auto client = BookClient::create(source.sources);
        if (!client) {
            state.SkipWithError(client.error().render().c_str());
            break;
        }
        // The folder for the download is handed over as a function returning a Result. The path it
        // returns was deleted above, so it does not exist when the install begins.
        auto reply = install_book(downloads, *client, entry,
                                  [&]() -> Result<fs::path> { return downloads_folder; });
        if (!reply) {
            state.SkipWithError(reply.error().render().c_str());
            break;
        }
        benchmark::DoNotOptimize(reply->size());
    }
}
// Real time is used because the work is spread over the server's threads and the converter's own
// process, which this thread's CPU time would not show.
BENCHMARK(install_wh2006_from_the_stand_in)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
}  // namespace tamsel::bench
