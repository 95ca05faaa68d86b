// The library pane's poll: the library command's "list" over a library of 10,000 documents
// of one and of ten pages each, with two built-in documents and twenty copies.
//   "list" from opening the library to the reply text    target: 20 ms (every pane, every 2 s)
// The page counts come from the counts table, merged with the documents in path order; about
// two thirds of the time is reading the rows, the rest writing the reply. Before the timing,
// the reply is checked byte for byte against one written from the documents with their pages
// counted row by row, so a faster list that answers otherwise fails here.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "app/commands/library_commands.h"
#include "engine/documents/builtin_documents.h"
#include "engine/documents/library_copies.h"
#include "engine/documents/library_database.h"
#include "engine/documents/options_store.h"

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

// The reply as the pane must see it, each document's pages counted from pages itself and the
// whole written by the JSON library.
std::string expected_reply(fs::path const& data, std::string const& status) {
    auto library = MUST(open_library(data));
    json::Ordered reply = json::Ordered::object();
    json::Ordered built_in = json::Ordered::array();
    for (auto const& entry : MUST(list_builtins(library)))
        built_in.push_back(json::Ordered::parse(json::to_compact(entry)));
    reply["built_in"] = built_in;
    reply["options"] = MUST(MUST(load_library_options(library)).to_value());
    json::Ordered copied = json::Ordered::array();
    for (auto const& copy : list_copies(data))
        copied.push_back({{"name", copy.name}, {"path", copy.path}, {"folder", copy.folder}});
    reply["copied"] = copied;
    auto statement = MUST(library.connection.prepare(
        "SELECT d.path,d.status,(SELECT count(*) FROM pages p WHERE p.path=d.path) FROM "
        "documents d WHERE d.path NOT IN (SELECT path FROM builtins WHERE hidden=1) ORDER BY "
        "d.path"));
    json::Ordered documents = json::Ordered::array();
    while (MUST(statement.step()))
        documents.push_back({{"path", MUST(statement.text(0))},
                             {"status", MUST(statement.text(1))},
                             {"pages", MUST(statement.u32(2))}});
    reply["documents"] = documents;
    reply["status"] = status;
    return json::to_compact(reply);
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
    auto const checked = commands::handle_library_action(context, "list", json::Value::object());
    if (!checked || *checked != expected_reply(context.data_folder, "Library checked")) {
        state.SkipWithError("the reply differs from the one counted from the pages");
        return;
    }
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
