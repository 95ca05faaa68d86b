// Converting a Sefaria edition of 100 MB, made from the Obadiah sample repeated chapter after
// chapter, beside python3's json.load of the same file. The peak resident size of each is
// reported as a counter in megabytes: the conversion's with the peak reset before each run,
// python's as the largest of the finished children.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "app/book_downloads/convert/sefaria_text.h"
#include "base/json.h"
#include "platform/files.h"
#include "tests/app/book_downloads/archive_fixtures.h"

namespace tamsel::bench {
namespace {

namespace fs = std::filesystem;

// A lower bound for the file: Edition stops adding chapters once the text has reached it.
constexpr std::size_t edition_bytes = 100'000'000;
constexpr std::string_view jps = "The Holy Scriptures: A New Translation (JPS 1917)";

// Describes the sample that Edition multiplies; only the id is the benchmark's own.
book_downloads::CatalogEntry obadiah() {
    book_downloads::CatalogEntry entry;
    entry.id = "sefaria-obadiah-bench";
    entry.name = "Obadiah";
    entry.language = "en";
    entry.kind = "Tanakh";
    entry.source = book_downloads::sefaria_source;
    entry.licence = "Public Domain";
    entry.source_id = "Obadiah";
    entry.version = jps;
    return entry;
}

// folder must stay declared before file, whose initialiser uses it.
struct Edition {
    fs::path folder =
        fs::temp_directory_path() / ("tamsel-sefaria-bench-" + std::to_string(::getpid()));
    fs::path file = folder / "sefaria-obadiah.json";

    // Builds the large text as a string: the sample is written out with an empty "text" array, cut
    // inside the brackets, and copies of its first chapter are put in the gap. This avoids holding
    // a 100 MB document as a tree of JSON values.
    Edition() {
        fs::create_directories(folder);
        auto sample = json::parse(
            *platform::read_file(TAMSEL_SHARED_DATA "/samples/sefaria/obadiah-en-jps1917.json"));
        auto document = *sample;
        auto const chapter = json::to_compact(document["text"][0]);
        document["text"] = json::Value::array();
        auto shell = json::to_compact(document);
        // The needle is 9 characters long, so adding 8 lands between the brackets: the first part
        // ends with [ and the rest starts with ]. This relies on the compact form having no space
        // after the colon.
        auto const at = shell.find("\"text\":[]") + 8;
        std::string text = shell.substr(0, at);
        // Room for the overshoot of the loop, which is at most one chapter and its comma, and for
        // the closing part, so the string need not grow by copying itself.
        text.reserve(edition_bytes + chapter.size() * 2);
        while (text.size() < edition_bytes) {
            text += chapter;
            text += ',';
        }
        // JSON allows no comma after the last element.
        text.pop_back();
        text += shell.substr(at);
        testing::write_bytes(file, text);
    }
    ~Edition() { fs::remove_all(folder); }
};

Edition& edition() {
    static Edition instance;
    return instance;
}

// Peak resident size of this process in megabytes, from /proc; writing 5 to clear_refs
// resets it.
double peak_megabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line gives kilobytes after the 6 characters of the label. strtod skips the blanks
        // and stops at the unit, so 524288 kB comes back as 512.
        if (line.starts_with("VmHWM:"))
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    // Reached when the line is absent; a 0 then leaves the maximum of the caller unchanged.
    return 0;
}

void convert_sefaria_edition_of_100_mb(benchmark::State& state) {
    auto& from = edition();
    auto const entry = obadiah();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without the reset the peak would still include building the edition in this process. The
        // temporary stream closes at the end of the statement, so the 5 has been written before
        // timing resumes.
        std::ofstream("/proc/self/clear_refs") << "5";
        state.ResumeTiming();
        auto content = book_downloads::convert_sefaria_book(entry, from.file);
        if (!content) {
            state.SkipWithError(content.error().render().c_str());
            break;
        }
        benchmark::DoNotOptimize(content->verses.size());
        state.PauseTiming();
        // Read while content is still alive, and kept as the largest of the runs.
        peak = std::max(peak, peak_megabytes());
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * edition_bytes));
}
BENCHMARK(convert_sefaria_edition_of_100_mb)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void anchor_python_json_load(benchmark::State& state) {
    auto& from = edition();
    auto const command =
        "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + from.file.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("python3 failed");
            break;
        }
    }
    // Covers the children already waited for, which std::system does. ru_maxrss is the largest
    // single one, not a sum, and Linux gives it in kilobytes.
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    state.counters["peak_MB"] = static_cast<double>(children.ru_maxrss) / 1024.0;
}
BENCHMARK(anchor_python_json_load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tamsel::bench
