// The "mapped" action over 10,000 notes written in "eng", asked for in "org": every summary
// read, every passage translated, and the reply written. Asked for in "eng" the passages
// stay as they are, which leaves the reading alone.
#include <benchmark/benchmark.h>

#include "app/commands/notes_replies.h"
#include "bench/notes/notes_bench_data.h"
#include "engine/notes/passage_matching.h"

namespace tamsel::bench {
namespace {

void mapped(benchmark::State& state, char const* scheme) {
    auto folder = notes_scratch_folder(scheme);
    auto store = MUST(notes::NotesStore::open(folder));
    fill_store(store, 10'000);
    std::size_t places = 0;
    for (auto _ : state) {
        auto notes = MUST(notes::list_mapped_passages(store, scheme));
        places = notes.size();
        benchmark::DoNotOptimize(commands::mapped_notes_reply(notes));
    }
    state.counters["places"] = static_cast<double>(places);
    std::filesystem::remove_all(folder);
}

void mapped_across_schemes(benchmark::State& state) {
    mapped(state, "org");
}
BENCHMARK(mapped_across_schemes)->Unit(benchmark::kMillisecond);

void mapped_in_the_notes_own_scheme(benchmark::State& state) {
    mapped(state, "eng");
}
BENCHMARK(mapped_in_the_notes_own_scheme)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel::bench
