// Importing whole Bibles: the World English Bible USFM folder and the KJV OSIS file that
// Debian's bibledit-data installs, each read and then written as a module file. The peak
// resident size of the process is reported after the runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>

#include "engine/import/import_source.h"
#include "engine/library/module_writer.h"

namespace tamsel::bench {
namespace {

std::filesystem::path const web_folder = "/usr/share/bibledit/demo";
std::filesystem::path const kjv_osis = "/usr/share/bibledit/sources/kjv.xml";

double peak_resident_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void import_source(benchmark::State& state, std::filesystem::path const& source) {
    if (!std::filesystem::exists(source)) {
        state.SkipWithError("bibledit-data is not installed (scripts/setup installs it)");
        return;
    }
    bool const write = state.range(0) != 0;
    auto const root = std::filesystem::temp_directory_path() /
                      ("tamsel-import-bench-" + std::to_string(std::random_device()()));
    std::size_t verses = 0;
    for (auto _ : state) {
        auto content = import::read_import_source(source, "bench", false);
        if (!content) {
            state.SkipWithError(content.error().render().c_str());
            break;
        }
        verses = content->verses.size();
        if (write) {
            auto written = write_module(root, *content);
            if (!written) {
                state.SkipWithError(written.error().render().c_str());
                break;
            }
        }
    }
    state.counters["verses"] = static_cast<double>(verses);
    state.counters["peak_MB"] = peak_resident_megabytes();
    std::filesystem::remove_all(root);
}

void web_usfm_folder(benchmark::State& state) {
    import_source(state, web_folder);
}
void kjv_osis_file(benchmark::State& state) {
    import_source(state, kjv_osis);
}

// Argument 0: reading only; 1: reading and writing the module file.
BENCHMARK(web_usfm_folder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(kjv_osis_file)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tamsel::bench
