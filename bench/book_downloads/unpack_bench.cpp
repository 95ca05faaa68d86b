// Unpacking a book archive of 9,999 entries and 150,000,000 bytes (the limits) beside its
// anchor, bsdtar extracting the same archive.
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "app/book_downloads/convert/unpack_book_zip.h"
#include "tests/app/book_downloads/archive_fixtures.h"

namespace tamsel::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t entry_count = 9'999;
// The division drops the remainder, so the entries add up to 9,999 x 15,001 = 149,994,999 bytes,
// just under the limit of 150,000,000.
constexpr std::size_t entry_bytes = 150'000'000 / entry_count;  // 15,001 bytes

struct Archive {
    fs::path folder =
        fs::temp_directory_path() / ("tamsel-unpack-bench-" + std::to_string(::getpid()));
    fs::path file = folder / "book.zip";

    // Builds the archive once, in memory, and writes it to the file that both benchmarks unpack.
    Archive() {
        fs::create_directories(folder);
        std::vector<testing::ZipMember> members;
        members.reserve(entry_count);
        std::string text;
        // The changing number (0, 7919, 5831 and so on) keeps the text from being one sentence
        // repeated exactly. The loop may overshoot, and the resize then cuts the text to the exact
        // entry size.
        for (std::size_t index = 0; text.size() < entry_bytes; ++index)
            text += "In the beginning was the Word " + std::to_string(index * 7919 % 10007) + ". ";
        text.resize(entry_bytes);
        for (std::size_t index = 0; index < entry_count; ++index) {
            // One more letter is replaced for each entry, and earlier replacements stay, so the
            // entries are not all copies of one text.
            text[index % entry_bytes] = static_cast<char>('a' + index % 26);
            // A hundred entries share a folder: index 250 becomes book/2/250.usfm, and the last,
            // 9998, goes into book/99.
            members.push_back(
                {"book/" + std::to_string(index / 100) + "/" + std::to_string(index) + ".usfm",
                 text, std::nullopt, true});
        }
        testing::write_bytes(file, testing::zip_archive(members));
    }
    ~Archive() { fs::remove_all(folder); }
};

Archive& archive() {
    static Archive instance;
    return instance;
}

// Gives each run an empty folder that exists, which bsdtar's -C needs. Both callers pause the
// timing around it, since deleting thousands of files would distort the result.
fs::path fresh_destination(Archive const& from) {
    auto destination = from.folder / "out";
    fs::remove_all(destination);
    fs::create_directories(destination);
    return destination;
}

void unpack_book_zip_at_the_limits(benchmark::State& state) {
    auto& from = archive();
    // The unpacker requires a cancel flag; nothing here sets it.
    std::atomic<bool> cancel{false};
    for (auto _ : state) {
        state.PauseTiming();
        auto destination = fresh_destination(from);
        state.ResumeTiming();
        auto done = book_downloads::unpack_book_zip(from.file, destination, cancel);
        if (!done) {
            state.SkipWithError(done.error().render().c_str());
            break;
        }
    }
    // The rate uses the round limit, as the anchor does, so the two stay comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 150'000'000));
}
BENCHMARK(unpack_book_zip_at_the_limits)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void anchor_bsdtar_extract(benchmark::State& state) {
    auto& from = archive();
    for (auto _ : state) {
        state.PauseTiming();
        auto destination = fresh_destination(from);
        auto command = "bsdtar -xf '" + from.file.string() + "' -C '" + destination.string() + "'";
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("bsdtar failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 150'000'000));
}
// bsdtar runs in a child process, so only the elapsed time shows its work.
BENCHMARK(anchor_bsdtar_extract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace tamsel::bench
