// Saving one note of 100 KB of HTML, as the editor saves it after a pause in typing: the
// checks and the cleaning, then the revision-checked write. The same write without the
// synchronous commit gives the cost of the flushes apart.
#include <benchmark/benchmark.h>

#include "bench/notes/notes_bench_data.h"
#include "engine/notes/item_checks.h"

namespace tamsel::bench {
namespace {

constexpr std::size_t note_bytes = 100 * 1024;

void save(benchmark::State& state, bool synchronous) {
    auto folder = notes_scratch_folder(synchronous ? "save-full" : "save-off");
    auto store = MUST(notes::NotesStore::open(folder));
    if (!synchronous)
        MUST(store.database().execute("PRAGMA synchronous=OFF"));
    auto note = MUST(store.save_item(sample_note(note_bytes)));
    for (auto _ : state) {
        // The command hands its item over, so no copy is timed here either.
        auto saved = store.save_item(std::move(note));
        if (!saved) {
            state.SkipWithError(saved.error().render().c_str());
            break;
        }
        note = std::move(*saved);
    }
    state.counters["html_bytes"] = static_cast<double>(note.html.size());
    state.counters["body_bytes"] = static_cast<double>(note.to_body().size());
    std::filesystem::remove_all(folder);
}

void save_synchronous_full(benchmark::State& state) {
    save(state, true);
}
BENCHMARK(save_synchronous_full)->Unit(benchmark::kMillisecond)->MinTime(2);

void save_without_flushes(benchmark::State& state) {
    save(state, false);
}
BENCHMARK(save_without_flushes)->Unit(benchmark::kMillisecond)->MinTime(2);

// The part of a save before the database: the five checks and the cleaning of the HTML.
void check_and_clean_only(benchmark::State& state) {
    auto const note = sample_note(note_bytes);
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = note;
        state.ResumeTiming();
        benchmark::DoNotOptimize(notes::check_and_clean(copy));
    }
}
BENCHMARK(check_and_clean_only)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel::bench
