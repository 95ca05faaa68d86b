// Building the built-in KJV's search index and searching it, beside the SWORD tools on the
// same Bible as the anchor: mkfastmod builds its Lucene index of the Debian package's KJV,
// and diatheke searches it (each run is a whole process, so its start-up is part of the
// figure). The anchors run only when the tools are installed (libsword-utils, diatheke,
// sword-text-kjv), and each must find as many matches as our search of the same words.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/search/run_search.h"
#include "engine/search/search_index.h"

namespace {

namespace fs = std::filesystem;
using namespace tamsel;

fs::path const kjv =
    fs::path(TAMSEL_BINARY_DIR) / "app" / "built-in-books" / "bibles" / "kjv.bible";
fs::path const work =
    fs::temp_directory_path() / ("tamsel-search-bench-" + std::to_string(::getpid()));
char const* const sword_module = "engKJV2006eb";

// A figure of this process from /proc ("VmRSS:" of status, "Pss:" of smaps_rollup), in KiB.
double memory_kib(char const* file, char const* key) {
    std::FILE* in = std::fopen(file, "r");
    if (!in)
        return 0;
    char line[256];
    long long value = 0;
    auto const length = std::strlen(key);
    while (std::fgets(line, sizeof line, in))
        if (std::strncmp(line, key, length) == 0)
            value = std::atoll(line + length);
    std::fclose(in);
    return static_cast<double>(value);
}

// What the process holds more after its first search of "God", index build included, as a
// search command leaves it. Runs first, before the other benchmarks have grown the heap.
void BM_MemoryAfterFirstSearch(benchmark::State& state) {
    double const rss = memory_kib("/proc/self/status", "VmRSS:");
    double const pss = memory_kib("/proc/self/smaps_rollup", "Pss:");
    for (auto _ : state) {
        CancelFlag cancel{false};
        auto index = build_search_index(kjv.string(), work / "memory", cancel, {});
        if (!index) {
            state.SkipWithError(index.error().render().c_str());
            return;
        }
        Query query;
        query.text = "God";
        benchmark::DoNotOptimize(run_search(*index, query, cancel, {}));
    }
    state.counters["rss_MiB"] = (memory_kib("/proc/self/status", "VmRSS:") - rss) / 1024;
    state.counters["pss_MiB"] = (memory_kib("/proc/self/smaps_rollup", "Pss:") - pss) / 1024;
}
BENCHMARK(BM_MemoryAfterFirstSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BuildKjvIndex(benchmark::State& state) {
    CancelFlag cancel{false};
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(work / "build");
        state.ResumeTiming();
        auto index = build_search_index(kjv.string(), work / "build", cancel, [](std::uint64_t) {});
        if (!index)
            state.SkipWithError(index.error().render().c_str());
    }
}
BENCHMARK(BM_BuildKjvIndex)->Unit(benchmark::kMillisecond)->Iterations(5);

// The searches measured, each beside diatheke's search of the same words. `sword_extra`
// counts the verses that match in the SWORD KJV only because it folds a heading into them
// (Psalm 90's title, "the man of God", carries H0430 and is stored there as part of verse
// 1; our KJV keeps it as a heading, which search leaves out).
struct Searched {
    char const* name;
    char const* text;
    char const* kind;
    char const* sword_key;
    std::uint64_t sword_extra;
};
constexpr Searched searches[] = {
    {"rare", "Melchisedec", "all", "Melchisedec", 0},
    {"god", "God", "all", "God", 0},
    {"the", "the", "all", "the", 0},
    {"phrase", "only begotten", "phrase", "\"only begotten\"", 0},
    {"wildcard", "lov*", "all", "lov*", 0},
    {"strong", "H430", "all", "lemma:H0430", 1},
};

// The built index, opened as a search opens it: taken from the idle indexes while the
// module is unchanged.
SearchIndex kjv_index() {
    CancelFlag cancel{false};
    auto built = build_search_index(kjv.string(), work / "search", cancel, [](std::uint64_t) {});
    if (!built)
        std::abort();
    return std::move(*built);
}

// One search as the search command runs it: the index opened, the per-book counts and the
// first page of 200 hits.
void search_kjv(benchmark::State& state, std::string text, std::string kind) {
    Query query;
    query.text = std::move(text);
    query.kind = std::move(kind);
    CancelFlag cancel{false};
    std::uint64_t total = 0;
    kjv_index();  // built once, before the first timed search
    for (auto _ : state) {
        auto index = kjv_index();
        auto results = run_search(index, query, cancel, [](std::uint64_t) {});
        if (!results) {
            state.SkipWithError(results.error().render().c_str());
            return;
        }
        total = results->total;
        benchmark::DoNotOptimize(results->hits.data());
    }
    state.counters["matches"] = static_cast<double>(total);
}
int const engine_searches = [] {
    for (auto const& searched : searches)
        benchmark::RegisterBenchmark((std::string("search_kjv/") + searched.name).c_str(),
                                     search_kjv, searched.text, searched.kind)
            ->Unit(benchmark::kMillisecond);
    return 0;
}();

// The SWORD tools read a private copy of the installed SWORD library, so that mkfastmod's
// index lands in the copy and not in the package's folder.
bool sword_copy() {
    static bool ready = [] {
        if (std::system("command -v mkfastmod >/dev/null && command -v diatheke >/dev/null") != 0)
            return false;
        std::error_code error;
        fs::create_directories(work / "sword", error);
        fs::copy("/usr/share/sword", work / "sword",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        ::setenv("SWORD_PATH", (work / "sword").c_str(), 1);
        return !error && fs::exists(work / "sword" / "mods.d" / "engKJV2006eb.conf");
    }();
    return ready;
}

void BM_AnchorMkfastmod(benchmark::State& state) {
    if (!sword_copy()) {
        state.SkipWithError("mkfastmod or the SWORD KJV is not installed");
        return;
    }
    auto const command = std::string("mkfastmod ") + sword_module + " >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("mkfastmod failed");
}
BENCHMARK(BM_AnchorMkfastmod)->Unit(benchmark::kMillisecond)->Iterations(1);

// Our own count of a query's matches over the built-in KJV.
std::uint64_t engine_total(std::string text, std::string kind) {
    Query query;
    query.text = std::move(text);
    query.kind = std::move(kind);
    query.limit = 1;
    CancelFlag cancel{false};
    auto index = kjv_index();
    auto results = run_search(index, query, cancel, [](std::uint64_t) {});
    return results ? results->total : 0;
}

// The figure diatheke ends its search with ("-- 3892 matches total"), or nothing.
std::optional<std::uint64_t> diatheke_total(std::string const& command) {
    auto* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[4096];
    while (auto read = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, read);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    auto const end = output.rfind(" matches total");
    auto const start = output.rfind("-- ", end);
    if (end == std::string::npos || start == std::string::npos)
        return std::nullopt;
    return std::strtoull(output.c_str() + start + 3, nullptr, 10);
}

// diatheke's search of `key`, which must find as many verses as our search of `text` and
// `extra` more.
void anchor_diatheke(benchmark::State& state, std::string key, std::string text, std::string kind,
                     std::uint64_t extra) {
    if (!sword_copy()) {
        state.SkipWithError("diatheke or the SWORD KJV is not installed");
        return;
    }
    // Searched alone, the anchor builds its index first, outside the timing.
    auto const lucene = work / "sword" / "modules" / "texts" / "ztext" / "engKJV2006eb" / "lucene";
    if (!fs::exists(lucene) &&
        std::system((std::string("mkfastmod ") + sword_module + " >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("mkfastmod failed");
        return;
    }
    auto const expected = engine_total(std::move(text), std::move(kind)) + extra;
    auto const command =
        std::string("diatheke -b ") + sword_module + " -s lucene -k '" + key + "' 2>/dev/null";
    for (auto _ : state) {
        auto const found = diatheke_total(command);
        if (!found) {
            state.SkipWithError("diatheke failed");
            return;
        }
        if (*found != expected) {
            state.SkipWithError(("diatheke found " + std::to_string(*found) + ", we found " +
                                 std::to_string(expected - extra))
                                    .c_str());
            return;
        }
    }
    state.counters["matches"] = static_cast<double>(expected);
}
int const anchor_searches = [] {
    for (auto const& searched : searches)
        benchmark::RegisterBenchmark((std::string("anchor_diatheke/") + searched.name).c_str(),
                                     anchor_diatheke, searched.sword_key, searched.text,
                                     searched.kind, searched.sword_extra)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    return 0;
}();

// The work folder goes when the program ends.
struct RemoveWork {
    ~RemoveWork() {
        std::error_code error;
        fs::remove_all(work, error);
    }
} remove_work;

}  // namespace
