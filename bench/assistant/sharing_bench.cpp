// The sharing snapshot of a question: a shared tree of 10,000 folders, one document in each
// and 500 instruction files among them, with the options read from the library, beside
// `find -iname 'readme*'` over the same tree in the same run (the snapshot is taken about
// seven times per question, so it should cost at most twice what find does).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/assistant/sharing.h"
#include "engine/documents/options_store.h"

namespace tamsel::assistant {
namespace {

namespace fs = std::filesystem;

constexpr int groups = 99;              // below the shared folder
constexpr int folders_per_group = 100;  // 1 + 99 + 99 * 100 = 10,000 folders in all
constexpr int readme_every = 20;        // 500 instruction files

fs::path const& shared_tree() {
    static fs::path const root = [] {
        fs::path root =
            fs::temp_directory_path() / ("tamsel-sharing-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        root = fs::canonical(root);
        std::string const text(4000, 'r');
        int folder_index = 0;
        auto fill = [&](fs::path const& folder) {
            fs::create_directories(folder);
            std::ofstream(folder / "document.pdf") << "%PDF-1.4";
            if (folder_index++ % readme_every == 0)
                std::ofstream(folder / "README.md") << text;
        };
        fill(root);
        for (int group = 0; group < groups; ++group) {
            fs::path group_folder = root / ("group-" + std::to_string(group));
            fill(group_folder);
            for (int index = 0; index < folders_per_group; ++index)
                fill(group_folder / ("folder-" + std::to_string(index)));
        }
        std::atexit([] { fs::remove_all(shared_tree()); });
        return root;
    }();
    return root;
}

void BM_SharingSnapshot(benchmark::State& state) {
    fs::path const& root = shared_tree();
    static fs::path const data = root.parent_path() / (root.filename().string() + "-data");
    auto library = open_library(data);
    Options options;
    options.folders = {root};
    options.never_share = {root / "group-0/folder-0"};
    if (!library || !configure_library(*library, options, false)) {
        state.SkipWithError("the library could not be made");
        return;
    }
    for (auto _ : state) {
        auto snapshot = sharing_snapshot(*library);
        if (!snapshot || snapshot->readmes.size() != 500) {
            state.SkipWithError("the snapshot did not find the instruction files");
            return;
        }
        benchmark::DoNotOptimize(snapshot);
    }
    fs::remove_all(data);
}
BENCHMARK(BM_SharingSnapshot)->Unit(benchmark::kMillisecond);

void BM_FindReadmes(benchmark::State& state) {
    std::string const command =
        "find '" + shared_tree().string() + "' -iname 'readme*' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("find failed");
            return;
        }
    }
}
BENCHMARK(BM_FindReadmes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel::assistant
