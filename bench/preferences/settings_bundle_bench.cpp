// A settings export of 50 named layouts and 1,000 library files: the file's text written from
// the bundle, the text read and checked back, and the written text made durable beside its
// target (the fsync, given apart). The library's own part of an import, its options stored
// and read back over a real library, is measured beside them.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/documents/library_database.h"
#include "engine/documents/options_store.h"
#include "engine/preferences/settings_bundle.h"
#include "platform/files.h"

namespace tamsel::bench {
namespace {

namespace fs = std::filesystem;

// A dock layout of the shape the page saves: a grid of three columns with a panel each.
json::Value dock_layout(int index) {
    json::Value panels = json::Value::object();
    json::Value views = json::Value::array();
    for (auto const* kind : {"navigator", "bible", "commentary", "notes", "search", "words"}) {
        panels[kind] = {{"id", kind},
                        {"contentComponent", kind},
                        {"title", kind},
                        {"params", json::Value::object()}};
        views.push_back({{"type", "leaf"},
                         {"size", 240 + index},
                         {"data", {{"views", {kind}}, {"activeView", kind}, {"id", kind}}}});
    }
    return {{"grid",
             {{"root", {{"type", "branch"}, {"data", views}, {"size", 900}}},
              {"width", 1280},
              {"height", 850},
              {"orientation", "HORIZONTAL"}}},
            {"panels", panels},
            {"activeGroup", "bible"}};
}

Bundle large_bundle() {
    Bundle bundle;
    bundle.settings.named = json::Value::array();
    for (int index = 0; index < 50; ++index)
        bundle.settings.named.push_back(
            {{"name", "Layout " + std::to_string(index)}, {"layout", dock_layout(index)}});
    for (int index = 0; index < 1'000; ++index)
        bundle.library.files.push_back("/home/reader/Documents/papers/study " +
                                       std::to_string(index) + ".pdf");
    bundle.library.folders = {"/home/reader/Documents"};
    bundle.notes_backup = "/home/reader/.local/share/OrvelleTamsel/backups";
    bundle.hidden_documents = {"a", "b"};
    return bundle;
}

fs::path scratch(std::string_view name) {
    auto folder = fs::temp_directory_path() /
                  ("tamsel-bench-bundle-" + std::to_string(::getpid()) + "-" + std::string(name));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void write_bundle(benchmark::State& state) {
    auto bundle = large_bundle();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = MUST(bundle.write_pretty());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(write_bundle)->Unit(benchmark::kMillisecond);

void import_bundle(benchmark::State& state) {
    auto text = MUST(large_bundle().write_pretty());
    for (auto _ : state)
        benchmark::DoNotOptimize(MUST(import_settings_file(text)));
}
BENCHMARK(import_bundle)->Unit(benchmark::kMillisecond);

void write_file_durably(benchmark::State& state) {
    auto text = MUST(large_bundle().write_pretty());
    auto folder = scratch("file");
    for (auto _ : state) {
        auto temporary = MUST(platform::TemporaryFile::create_unique(folder, ".export-", ".tmp"));
        MUST(temporary.write(text));
        MUST(temporary.sync_and_close());
        MUST(std::move(temporary).persist(folder / "settings.json"));
    }
    fs::remove_all(folder);
}
BENCHMARK(write_file_durably)->Unit(benchmark::kMillisecond);

void library_options(benchmark::State& state) {
    // The options name real files, as the check before storing them demands.
    auto folder = scratch("library");
    auto documents = folder / "documents";
    fs::create_directories(documents);
    Options options;
    options.folders = {documents};
    for (int index = 0; index < 1'000; ++index) {
        auto file = documents / ("study " + std::to_string(index) + ".pdf");
        std::FILE* made = std::fopen(file.c_str(), "w");
        std::fclose(made);
        options.files.push_back(file);
    }
    auto library = MUST(open_library(folder / "data"));
    for (auto _ : state) {
        MUST(configure_library(library, options, false));
        benchmark::DoNotOptimize(MUST(load_library_options(library)));
    }
    fs::remove_all(folder);
}
BENCHMARK(library_options)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel::bench
