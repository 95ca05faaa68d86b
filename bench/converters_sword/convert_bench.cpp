// Converting Debian's King James Version, the largest module the converter meets daily:
// loading its records, turning them into module content, writing and reopening the file,
// and the whole convert command. The packaged module is copied into a temporary library
// with the manifest the conversion needs. The anchor is the SWORD tools' own round trip of
// the same module: mod2imp exports it as import text and imp2vs builds a compressed module
// from that text (Debian's libsword-utils).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "converters/sword/command_line.h"
#include "converters/sword/convert.h"
#include "converters/sword/module_drivers.h"
#include "engine/library/module_db.h"
#include "engine/library/module_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace tamsel;
using namespace tamsel::sword;

fs::path const installed = "/usr/share/sword";

// A temporary copy of the packaged library with its manifest, removed at exit.
struct Library {
    fs::path root;
    fs::path configuration;

    Library() {
        root = fs::temp_directory_path() / ("tamsel-sword-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "sword" / "mods.d");
        fs::create_directories(root / "sword" / "modules" / "texts" / "ztext");
        fs::copy(installed / "modules" / "texts" / "ztext" / "engKJV2006eb",
                 root / "sword" / "modules" / "texts" / "ztext" / "engKJV2006eb",
                 fs::copy_options::recursive);
        configuration = root / "sword" / "mods.d" / "engKJV2006eb.conf";
        fs::copy_file(installed / "mods.d" / "engKJV2006eb.conf", configuration);
        std::ofstream(root / "manifest.json")
            << R"([{"module":"engKJV2006eb","url":"https://example.org/engKJV2006eb.zip",)"
            << R"("sha256":")" << std::string(64, '0') << R"("}])";
    }
    ~Library() { fs::remove_all(root); }
};

Library const& library() {
    static Library const value;
    return value;
}

bool available(benchmark::State& state) {
    if (fs::exists(installed / "mods.d" / "engKJV2006eb.conf"))
        return true;
    state.SkipWithError("Debian's sword-text-kjv is not installed");
    return false;
}

void report_peak_memory(benchmark::State& state) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Loading as the convert command does, without reading the records' markup.
void BM_LoadKjv(benchmark::State& state) {
    if (!available(state))
        return;
    for (auto _ : state) {
        auto module = load_sword_module(library().configuration, RecordReading::Skipped);
        if (!module)
            state.SkipWithError(module.error().render().c_str());
        benchmark::DoNotOptimize(module);
    }
}

void BM_ConvertKjvRecords(benchmark::State& state) {
    if (!available(state))
        return;
    auto module = load_sword_module(library().configuration, RecordReading::Skipped);
    if (!module)
        return state.SkipWithError(module.error().render().c_str());
    for (auto _ : state) {
        auto content = convert_module(*module, std::nullopt);
        if (!content)
            state.SkipWithError(content.error().render().c_str());
        benchmark::DoNotOptimize(content);
    }
}

void BM_WriteAndOpenKjv(benchmark::State& state) {
    if (!available(state))
        return;
    auto module = load_sword_module(library().configuration, RecordReading::Skipped);
    auto content = module ? convert_module(*module, std::nullopt) : std::unexpected(module.error());
    if (!content)
        return state.SkipWithError(content.error().render().c_str());
    fs::path out = library().root / "write";
    for (auto _ : state) {
        auto path = write_module(out, *content);
        auto db = path ? open_module(*path) : std::unexpected(path.error());
        if (!db)
            state.SkipWithError(db.error().render().c_str());
        benchmark::DoNotOptimize(db);
    }
}

// The convert command as the application runs it, without the process start.
void BM_ConvertCommandKjv(benchmark::State& state) {
    if (!available(state))
        return;
    CommandLine command_line{.command = Command::Convert,
                             .module = library().configuration.string(),
                             .ref = {},
                             .out = (library().root / "command").string(),
                             .id = {},
                             .provenance = {}};
    for (auto _ : state) {
        auto line = run_convert(command_line);
        if (!line)
            state.SkipWithError(line.error().render().c_str());
        benchmark::DoNotOptimize(line);
    }
    report_peak_memory(state);
}

// The anchor: the SWORD tools export the same copy as import text and build a compressed
// module from it; their progress lines go nowhere.
void anchor_sword_export_import(benchmark::State& state) {
    if (!available(state))
        return;
    if (std::system("command -v mod2imp >/dev/null && command -v imp2vs >/dev/null") != 0)
        return state.SkipWithError("Debian's libsword-utils is not installed");
    fs::path const text = library().root / "engKJV2006eb.imp";
    fs::path const out = library().root / "imported";
    std::string const command = "SWORD_PATH='" + (library().root / "sword").string() +
                                "' mod2imp engKJV2006eb >'" + text.string() +
                                "' 2>/dev/null && imp2vs '" + text.string() + "' -o '" +
                                out.string() + "/' -z z >/dev/null 2>&1";
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError("the SWORD tools failed");
    }
    state.counters["import_text_mib"] =
        static_cast<double>(fs::file_size(text)) / (1024.0 * 1024.0);
}

BENCHMARK(BM_LoadKjv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertKjvRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAndOpenKjv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertCommandKjv)->Unit(benchmark::kMillisecond);
BENCHMARK(anchor_sword_export_import)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
