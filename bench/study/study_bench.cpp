// Word studies on the built-in KJV (the first one builds the Strong's word index) and the
// alignment of Psalm 51 across six Bibles of three numbering schemes.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/library/module_writer.h"
#include "engine/library/modules.h"
#include "engine/library/strong_lookup.h"
#include "engine/study/alignment.h"
#include "engine/study/strong_words.h"

namespace {

namespace fs = std::filesystem;
using namespace tamsel;

fs::path const builtin = fs::path(TAMSEL_BINARY_DIR) / "app" / "built-in-books";
// The process id in the name keeps two runs started at the same time out of each other's folders.
// Each benchmark that writes uses its own subfolder, so none finds files left by another.
fs::path const work =
    fs::temp_directory_path() / ("tamsel-study-bench-" + std::to_string(::getpid()));

// Opens the catalogue on the built-in folder alone and keeps modules by their kind, not by name. A
// second built-in Bible would therefore join the word studies below and change their figures.
std::vector<InstalledModule> kjv_only() {
    Modules modules({}, builtin, {});
    modules.rescan();
    std::vector<InstalledModule> bibles;
    for (auto const& module : modules.snapshot().modules)
        if (module.metadata.kind == "bible")
            bibles.push_back(module);
    return bibles;
}

void BM_FirstWordStudyWithIndexBuild(benchmark::State& state) {
    auto const bibles = kjv_only();
    for (auto _ : state) {
        // The folder is emptied before each round, outside the timing. Without this only the first
        // round would have to build the index, and the mean of the five would mix two different
        // costs.
        state.PauseTiming();
        fs::remove_all(work / "first");
        state.ResumeTiming();
        auto study = strong_word_index(bibles, "", "H430", work / "first", std::nullopt);
        if (!study)
            state.SkipWithError(study.error().render().c_str());
    }
}
BENCHMARK(BM_FirstWordStudyWithIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// One untimed study fills the folder first, and the timed ones use the same folder and the same
// word. The result of that first call is dropped, since a lasting failure shows up again inside
// the loop.
void BM_LaterWordStudy(benchmark::State& state) {
    auto const bibles = kjv_only();
    (void)strong_word_index(bibles, "", "H430", work / "later", std::nullopt);
    for (auto _ : state) {
        auto study = strong_word_index(bibles, "", "H430", work / "later", std::nullopt);
        if (!study)
            state.SkipWithError(study.error().render().c_str());
        benchmark::DoNotOptimize(study);
    }
}
BENCHMARK(BM_LaterWordStudy)->Unit(benchmark::kMillisecond);

// The lexicon article of a word study, over the built-in lexicons and dictionary.
void BM_LookupLexicon(benchmark::State& state) {
    Modules modules({}, builtin, {});
    modules.rescan();
    for (auto _ : state) {
        auto entry = lookup_lexicon(modules, "H430");
        if (!entry)
            state.SkipWithError(entry.error().render().c_str());
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_LookupLexicon)->Unit(benchmark::kMillisecond);

// The same on a catalogue just opened, as the first word study after start finds it: each
// dictionary's and lexicon's words are read first.
void BM_FirstLookupLexicon(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The catalogue sits behind a pointer so that its destruction, too, can be placed in a
        // pause. A plain local would be destroyed at the end of the round, after timing had
        // resumed.
        auto modules =
            std::make_unique<Modules>(std::vector<fs::path>{}, builtin, std::vector<std::string>{});
        modules->rescan();
        state.ResumeTiming();
        auto entry = lookup_lexicon(*modules, "H430");
        if (!entry)
            state.SkipWithError(entry.error().render().c_str());
        benchmark::DoNotOptimize(entry);
        state.PauseTiming();
        modules.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLookupLexicon)->Unit(benchmark::kMillisecond)->Iterations(10);

// Builds a Bible in memory that holds a single psalm, with verses numbered from 1 to `verses`.
// `id` is copied, not moved, because it also ends each verse's text, which makes the copies
// differ.
ModuleContent psalm(std::string id, std::string versification, std::uint32_t chapter,
                    std::uint32_t verses) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create(id, "bible", id);
    content.metadata.versification = std::move(versification);
    content.add_book("PSA", "Psalms");
    for (std::uint32_t number = 1; number <= verses; ++number) {
        ChapterVerse verse;
        verse.reference = VerseRef("PSA", chapter, number);
        verse.end_verse = number;
        verse.markup = "Have mercy upon me, O God, according to thy lovingkindness " + id;
        content.verses.push_back(std::move(verse));
    }
    return content;
}

void BM_AlignPsalm51SixBibles(benchmark::State& state) {
    fs::remove_all(work / "align");
    std::vector<std::string> keys;
    std::uint32_t index = 0;
    // Two Bibles per scheme, with a running number in the id: eng-0, eng-1, org-2, org-3, lxx-4,
    // lxx-5. The same psalm is chapter 51 in the first two schemes and 50 in the third, and has 19
    // or 21 verses, so the alignment has to map both chapter and verse.
    for (auto const& [versification, chapter, verses] :
         {std::tuple{"eng", 51u, 19u}, {"org", 51u, 21u}, {"lxx", 50u, 21u}}) {
        for (int copy = 0; copy < 2; ++copy) {
            auto id = std::string(versification) + "-" + std::to_string(index++);
            keys.push_back(
                write_module(work / "align", psalm(id, versification, chapter, verses))->string());
        }
    }
    Modules modules({work / "align"}, std::nullopt, {});
    modules.rescan();
    for (auto _ : state) {
        // The reference is in the numbering of the first key's Bible, eng-0, so 51:1 is the
        // English verse.
        auto rows = align_bibles(modules, keys[0], VerseRef("PSA", 51, 1), keys);
        if (!rows)
            state.SkipWithError(rows.error().render().c_str());
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_AlignPsalm51SixBibles)->Unit(benchmark::kMillisecond);

// Declared after `work`, so it is destroyed before it and the path is still valid here. The error
// code overload keeps a failed removal from throwing out of a destructor.
struct RemoveWork {
    ~RemoveWork() {
        std::error_code error;
        fs::remove_all(work, error);
    }
} remove_work;

}  // namespace
