// Carrying every verse of the English numbering into the Hebrew one and back.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/versification/versification.h"

namespace tamsel {
namespace {

SharedVersification builtin(char const* code) {
    return MUST(Versification::resolve(code));
}

// Every verse the scheme contains: each chapter's verses up to its limit, and the mapping
// keys outside those limits (verse 0 of the psalm titles and the like).
std::vector<VerseRef> every_verse(Versification const& scheme) {
    // Two passes that don't overlap: the first makes plain references from 1 to each chapter's
    // limit, the second adds only mapping keys the first can't have made. Both ask the scheme
    // itself, so a number below the limit that it doesn't contain is left out.
    std::vector<VerseRef> verses;
    for (auto const& [chapter, last_verse] : scheme.last_verses()) {
        for (std::uint32_t number = 1; number <= last_verse; ++number) {
            VerseRef verse{chapter.first, chapter.second, number, {}};
            if (scheme.contains(verse))
                verses.push_back(std::move(verse));
        }
    }
    for (auto const& [key, standards] : scheme.mappings()) {
        auto limit = scheme.last_verses().find({key.book, key.chapter});
        // A key with a part counts as outside even when its number is within the limit, because
        // the first pass makes references without parts. The test against the end must stay before
        // the limit is read.
        bool const inside = key.part.empty() && key.verse >= 1 &&
                            limit != scheme.last_verses().end() && key.verse <= limit->second;
        if (!inside && scheme.contains(key))
            verses.push_back(key);
    }
    return verses;
}

void map_one_way(benchmark::State& state, char const* from_code, char const* to_code) {
    auto from = builtin(from_code);
    auto to = builtin(to_code);
    auto verses = every_verse(*from);
    std::size_t mapped = 0;
    for (auto _ : state) {
        // Started again each round, so the counter is the count of one pass, however many rounds
        // run. It can differ from the number of verses, as each verse adds as many as its mapping
        // returns.
        mapped = 0;
        for (auto const& verse : verses) {
            auto counterparts = from->map_verse(verse, *to);
            mapped += counterparts.size();
            benchmark::DoNotOptimize(counterparts);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(verses.size()));
    state.counters["verses"] = double(verses.size());
    state.counters["counterparts"] = double(mapped);
}

// Counts the ways back to the starting verse, not the verses that return. A verse with two
// counterparts that both map back to it adds 2, so `returned` can exceed `verses`, and equal
// figures don't prove that each verse came back.
void round_trip(benchmark::State& state) {
    auto eng = builtin("eng");
    auto org = builtin("org");
    auto verses = every_verse(*eng);
    std::size_t returned = 0;
    for (auto _ : state) {
        returned = 0;
        for (auto const& verse : verses) {
            for (auto const& counterpart : eng->map_verse(verse, *org)) {
                auto back = org->map_verse(counterpart, *eng);
                for (auto const& original : back)
                    returned += original == verse;
                benchmark::DoNotOptimize(back);
            }
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(verses.size()));
    state.counters["verses"] = double(verses.size());
    state.counters["returned"] = double(returned);
}

BENCHMARK_CAPTURE(map_one_way, eng_to_org, "eng", "org")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(map_one_way, org_to_eng, "org", "eng")->Unit(benchmark::kMillisecond);
BENCHMARK(round_trip)->Name("eng_to_org_and_back")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel
