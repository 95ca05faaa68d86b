// Reading Psalm 119 (176 verses, 22 headings) from an open Bible, markup checked again on
// the way out, as the chapter pane asks for it.
#include <benchmark/benchmark.h>

#include "bench/library/web_bible.h"
#include "engine/library/module_db.h"

namespace tamsel::bench {
namespace {

void read_psalm_119(benchmark::State& state) {
    auto const& path = written_web_bible();
    static auto db = open_module(path);
    if (!db) {
        state.SkipWithError(db.error().render().c_str());
        return;
    }
    std::size_t verses = 0;
    for (auto _ : state) {
        auto chapter = db->read_verses("PSA", 119);
        if (!chapter) {
            state.SkipWithError(chapter.error().render().c_str());
            break;
        }
        verses = chapter->size();
        benchmark::DoNotOptimize(chapter);
    }
    state.counters["verses"] = static_cast<double>(verses);
}
BENCHMARK(read_psalm_119)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tamsel::bench
