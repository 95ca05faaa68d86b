// The catalogue's heavy paths: the refresh that runs every half second over a library that
// has not changed, the first scan that opens every module, and a chapter read through the
// catalogue as the chapter command runs it (lock, read, checks, JSON reply).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "app/commands/module_replies.h"
#include "base/guarded.h"
#include "bench/library/web_bible.h"
#include "engine/library/module_operations.h"
#include "engine/library/module_writer.h"
#include "engine/library/modules.h"
#include "engine/reference/books.h"

namespace tamsel::bench {
namespace {

namespace fs = std::filesystem;

constexpr int library_size = 1000;

// A library of 1,000 small Bibles: one written module copied under 1,000 names, which the
// catalogue lists as 1,000 modules. It takes 94 MB, so it goes when the program ends: the
// folder is owned by a static whose destructor removes it (an `atexit` handler registered
// while the static was being built would run after the static's own destructor, on a
// destroyed path).
fs::path const& thousand_modules() {
    struct Library {
        Library() : root(scratch_folder("tamsel-catalog-bench")) {
            ModuleContent content;
            content.metadata = ModuleMetadata::create("sample", "bible", "Sample Bible");
            content.add_book("GEN", "Genesis");
            for (std::uint32_t verse = 1; verse <= 31; ++verse) {
                ChapterVerse row;
                row.reference = VerseRef{"GEN", 1, verse};
                row.end_verse = verse;
                row.markup = "In the <i>beginning</i> God created the heavens and the earth.";
                content.verses.push_back(std::move(row));
            }
            auto written = write_module(root, content);
            if (!written) {
                std::fprintf(stderr, "%s\n", written.error().render().c_str());
                fs::remove_all(root);
                std::exit(1);
            }
            for (int index = 0; index < library_size; ++index) {
                char name[32];
                std::snprintf(name, sizeof name, "m%04d.bible", index);
                fs::copy_file(*written, root / "bibles" / name);
            }
            fs::remove(*written);
        }
        ~Library() {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
        fs::path root;
    };
    static Library const library;
    return library.root;
}

// The library's catalogue after its first refresh, or nothing (and the benchmark skipped)
// when it did not list every module.
std::optional<Modules> listed_library(benchmark::State& state) {
    Modules modules({thousand_modules()}, std::nullopt, {});
    auto first = modules.refresh();
    if (first.modules.size() != library_size || !first.refused.empty()) {
        state.SkipWithError("the library did not list as 1,000 modules");
        return std::nullopt;
    }
    state.counters["modules"] = library_size;
    return modules;
}

// What the refresh thread does every half second: the scan alone, its copy discarded.
void refresh_unchanged_library(benchmark::State& state) {
    auto modules = listed_library(state);
    if (!modules)
        return;
    for (auto _ : state)
        modules->rescan();
}
BENCHMARK(refresh_unchanged_library)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same with the copy of the catalogue that a caller asking for it receives.
void refresh_unchanged_library_with_copy(benchmark::State& state) {
    auto modules = listed_library(state);
    if (!modules)
        return;
    for (auto _ : state) {
        auto catalog = modules->refresh();
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(refresh_unchanged_library_with_copy)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void first_scan_of_library(benchmark::State& state) {
    auto const& root = thousand_modules();
    for (auto _ : state) {
        Modules modules({root}, std::nullopt, {});
        auto catalog = modules.refresh();
        if (catalog.modules.size() != library_size) {
            state.SkipWithError("the library did not list as 1,000 modules");
            break;
        }
        benchmark::DoNotOptimize(catalog);
        state.PauseTiming();  // closing 1,000 connections is not part of the scan
        modules = Modules({}, std::nullopt, {});
        state.ResumeTiming();
    }
    state.counters["modules"] = library_size;
}
BENCHMARK(first_scan_of_library)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Runs `read(modules, key)` for Psalm 119 of the World English Bible, listed in a catalogue.
template <typename Read>
void read_psalm_119(benchmark::State& state, Read read) {
    auto const& file = written_web_bible();
    Guarded<Modules> modules(Modules({file.parent_path().parent_path()}, std::nullopt, {}));
    (void)rescan_modules(modules);
    std::string const key = file.string();
    for (auto _ : state) {
        auto result = read(modules, key);
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

// As the chapter command runs it: the lock, the read with its checks, the JSON reply.
void read_chapter_psalm_119(benchmark::State& state) {
    read_psalm_119(state, [](Guarded<Modules>& modules, std::string const& key) {
        auto verses = read_chapter(modules, key, "PSA", 119);
        return verses ? Result<std::string>(commands::chapter_reply(*verses))
                      : Result<std::string>(std::unexpected(verses.error()));
    });
}
BENCHMARK(read_chapter_psalm_119)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same read without the reply: the catalogue's lock and the verse reader alone.
void read_chapter_psalm_119_without_reply(benchmark::State& state) {
    read_psalm_119(state, [](Guarded<Modules>& modules, std::string const& key) {
        return modules.with_lock([&](Modules& m) { return m.chapter(key, "PSA", 119); });
    });
}
BENCHMARK(read_chapter_psalm_119_without_reply)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The largest catalogue reply that one module can make once its texts are held to their
// limits: every metadata text and each of the 92 book names at its longest. The module
// catalogue command runs on the main thread: the lock, the copy and the reply text here, then
// the shell's copy of the text into the page. `modules` such modules are listed.
void catalogue_reply_at_the_limits(benchmark::State& state) {
    auto const count = static_cast<int>(state.range(0));
    auto const root = scratch_folder("tamsel-catalog-limits-bench");
    for (int index = 0; index < count; ++index) {
        ModuleContent content;
        content.metadata = ModuleMetadata::create("limits-" + std::to_string(index), "bible",
                                                  std::string(metadata_text_limit, 'T'));
        for (auto const& field : metadata_text_fields()) {
            auto& text = content.metadata.*field.member;
            if (&text == &content.metadata.title || &text == &content.metadata.short_name ||
                &text == &content.metadata.licence || &text == &content.metadata.source ||
                &text == &content.metadata.content_version ||
                &text == &content.metadata.versification)
                text = std::string(field.limit, 'x');
        }
        for (auto const& book : book_table())
            content.add_book(std::string(book.code), std::string(metadata_text_limit, 'n'));
        if (auto written = write_module(root, content); !written) {
            state.SkipWithError(written.error().render().c_str());
            fs::remove_all(root);
            return;
        }
    }
    Guarded<Modules> modules(Modules({root}, std::nullopt, {}));
    (void)rescan_modules(modules);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto catalog = module_catalog(modules);
        if (!catalog || catalog->modules.size() != static_cast<std::size_t>(count)) {
            state.SkipWithError("the modules were not listed");
            break;
        }
        auto reply = commands::module_catalog_reply(*catalog);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    fs::remove_all(root);
}
BENCHMARK(catalogue_reply_at_the_limits)
    ->Arg(1)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tamsel::bench
