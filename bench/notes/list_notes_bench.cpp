// The "list" action over 10,000 notes: every summary read and checked, and the reply
// written as the command writes it, row by row. The store's list of items is measured
// beside it.
#include <benchmark/benchmark.h>

#include "bench/notes/notes_bench_data.h"

namespace tamsel::bench {
namespace {

void list_notes(benchmark::State& state) {
    auto folder = notes_scratch_folder("list");
    auto store = MUST(notes::NotesStore::open(folder));
    fill_store(store, static_cast<std::size_t>(state.range(0)));
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        std::string reply = "[";
        MUST(store.visit_summaries([&](notes::Item const& item) {
            if (reply.size() > 1)
                reply.push_back(',');
            item.append_body(reply);
        }));
        reply.push_back(']');
        reply_bytes = reply.size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
    std::filesystem::remove_all(folder);
}
BENCHMARK(list_notes)->Arg(10'000)->Unit(benchmark::kMillisecond);

void list_summaries(benchmark::State& state) {
    auto folder = notes_scratch_folder("summaries");
    auto store = MUST(notes::NotesStore::open(folder));
    fill_store(store, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MUST(store.list_summaries()));
    std::filesystem::remove_all(folder);
}
BENCHMARK(list_summaries)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel::bench
