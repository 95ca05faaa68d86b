// The library pane's poll: the library command's "list" over a library of 10,000 documents
// of one and of ten pages each, with two built-in documents and twenty copies.
//   "list" from opening the library to the reply text    target: 20 ms (every pane, every 2 s)
// Nearly all of it is the documents query, and there the count of each document's stored
// pages: without the count the same rows take about a tenth of the time.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "app/commands/library_commands.h"
#include "engine/documents/builtin_documents.h"
#include "engine/documents/library_database.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

constexpr int document_count = 10000;

// The bench's scratch folder, removed when the program ends.
struct Scratch {
    fs::path root = fs::temp_directory_path() / ("tamsel-list-bench-" + std::to_string(::getpid()));
    ~Scratch() { fs::remove_all(root); }
};

fs::path bench_data(int pages_per_document) {
    static Scratch const scratch;
    auto const root = scratch.root / std::to_string(pages_per_document);
    if (fs::exists(root / "data"))
        return root;
    fs::create_directories(root / "builtin");
    std::ofstream(root / "builtin" / "books.json")
        << R"([{"file":"tobit.txt","id":"web-tobit","title":"Tobit","source":"WEB","licence":"Public Domain"},)"
        << R"({"file":"wisdom.txt","id":"web-wisdom","title":"Wisdom","source":"WEB","licence":"Public Domain"}])";
    auto const data = root / "data";
    auto library = MUST(open_library(data));
    MUST(record_builtin_books(library, root / "builtin"));
    MUST(in_transaction(library.connection, [&]() -> Result<void> {
        auto document = TRY(library.connection.prepare(
            "INSERT INTO documents(path,stamp,status) VALUES(?1,'4096:1700000000s','Ready')"));
        auto page = TRY(library.connection.prepare(
            "INSERT INTO pages(path,number,text,machine) VALUES(?1,?2,'A page of text.',0)"));
        for (int index = 0; index < document_count; ++index) {
            auto const path = "/home/me/Library/Sermons " + std::to_string(index / 100) +
                              "/sermon-" + std::to_string(index) + ".pdf";
            TRY(document.bind_text(1, path));
            TRY(document.run());
            for (int number = 1; number <= pages_per_document; ++number) {
                TRY(page.bind_text(1, path));
                TRY(page.bind_int64(2, number));
                TRY(page.run());
            }
        }
        return {};
    }));
    fs::create_directories(data / "library-files");
    for (int index = 0; index < 20; ++index)
        std::ofstream(data / "library-files" / ("copy-" + std::to_string(index) + ".txt")) << "x";
    return root;
}

void ListOfTenThousandDocuments(benchmark::State& state) {
    auto const root = bench_data(static_cast<int>(state.range(0)));
    commands::LibraryContext context{
        .data_folder = root / "data",
        .status = std::make_shared<LibraryStatus>(std::string("Library checked")),
        .modules = nullptr,
        .books_changed = {},
        .launch = {},
    };
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto reply = commands::handle_library_action(context, "list", json::Value::object());
        if (!reply) {
            state.SkipWithError(reply.error().render().c_str());
            return;
        }
        bytes = reply->size();
        benchmark::DoNotOptimize(*reply);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ListOfTenThousandDocuments)
    ->ArgName("pages_per_document")
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel
