// Writing a whole Bible: every verse with its notes and headings, the full-text rows, both
// integrity checks, the flush and the rename.
#include <benchmark/benchmark.h>

#include "bench/library/web_bible.h"
#include "engine/library/module_writer.h"

namespace tamsel::bench {
namespace {

void write_bible(benchmark::State& state) {
    static auto const content = load_web_bible();
    auto root = scratch_folder("write");
    std::size_t notes = 0, headings = 0;
    for (auto const& verse : content.verses) {
        notes += verse.notes.size();
        headings += verse.headings.size();
    }
    for (auto _ : state) {
        auto written = write_module(root, content);
        if (!written) {
            state.SkipWithError(written.error().render().c_str());
            break;
        }
    }
    state.counters["verses"] = static_cast<double>(content.verses.size());
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["headings"] = static_cast<double>(headings);
    std::filesystem::remove_all(root);
}
BENCHMARK(write_bible)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace tamsel::bench
