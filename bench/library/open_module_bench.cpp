// Opening a written Bible: the read-only connection, the metadata checks and the location
// checks, then closing it again.
#include <benchmark/benchmark.h>

#include "bench/library/web_bible.h"
#include "engine/library/module_db.h"

namespace tamsel::bench {
namespace {

void open_bible(benchmark::State& state) {
    auto const& path = written_web_bible();
    for (auto _ : state) {
        auto db = open_module(path);
        if (!db) {
            state.SkipWithError(db.error().render().c_str());
            break;
        }
        benchmark::DoNotOptimize(db->metadata());
    }
}
BENCHMARK(open_bible)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamsel::bench
