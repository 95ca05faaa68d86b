// The cost of a call through the command dispatcher: a small synchronous command, alone and
// with the bridge's checks in front of it, Psalm 119 of the World English Bible read
// through read_chapter as the Bible pane asks for it, and the search replies written from
// the built-in KJV's results.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <memory>

#include "app/commands/dispatcher.h"
#include "app/commands/search_replies.h"
#include "app/shell/app_config.h"
#include "app/shell/bridge.h"
#include "app/shell/fake_shell.h"
#include "app/state/setup.h"
#include "bench/library/web_bible.h"
#include "engine/library/module_writer.h"
#include "engine/search/run_search.h"
#include "engine/search/search_index.h"

namespace tamsel::bench {
namespace {

namespace fs = std::filesystem;

fs::path const kjv_bible =
    fs::path(TAMSEL_BINARY_DIR) / "app" / "built-in-books" / "bibles" / "kjv.bible";

// The desktop program on the fake shell, its folders in a scratch folder, optionally with the
// World English Bible installed in its data folder.
class Program {
  public:
    explicit Program(bool with_bible) : m_root(scratch_folder("app-commands")) {
        ::setenv("XDG_DATA_HOME", (m_root / "roaming").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (m_root / "local").c_str(), 1);
        ::setenv("TAMSEL_DATA_DIR", (m_root / "data").c_str(), 1);
        if (with_bible)
            bible_key = MUST(write_module(m_root / "data" / "modules", load_web_bible())).string();
        MUST(shell.create_window(shell::main_window_options()));
        app = std::make_unique<App>(shell, Started{std::chrono::steady_clock::now()});
        SetupOptions options;
        options.resource_folder = m_root / "resources";
        MUST(setup_app(*app, options));
        dispatcher = std::make_unique<commands::CommandDispatcher>(*app);
        shell.set_dispatcher(dispatcher.get());
    }
    ~Program() {
        dispatcher.reset();
        app.reset();
        fs::remove_all(m_root);
    }

    // One call as the bridge hands it over, answered into `answer`.
    bool dispatch(std::string name, json::Value arguments,
                  std::shared_ptr<shell::FakeShell::PageAnswer> const& answer) {
        struct Sink final : shell::ReplySink {
            explicit Sink(std::shared_ptr<shell::FakeShell::PageAnswer> answer)
                : answer(std::move(answer)) {}
            void send_value(std::string text) override { *answer = {true, true, std::move(text)}; }
            void send_error(std::string text) override { *answer = {true, false, std::move(text)}; }
            std::shared_ptr<shell::FakeShell::PageAnswer> answer;
        };
        shell::CommandRequest request{.name = std::move(name),
                                      .arguments = std::move(arguments),
                                      .reply = shell::Reply(std::make_shared<Sink>(answer)),
                                      .label = "main",
                                      .page = 1,
                                      .shell = &shell};
        return dispatcher->dispatch(request);
    }

    fs::path m_root;
    shell::FakeShell shell;
    std::unique_ptr<App> app;
    std::unique_ptr<commands::CommandDispatcher> dispatcher;
    std::string bible_key;
};

void dispatch_session_state(benchmark::State& state) {
    Program program(false);
    auto answer = std::make_shared<shell::FakeShell::PageAnswer>();
    for (auto _ : state) {
        program.dispatch("session_state", json::Value::object(), answer);
        benchmark::DoNotOptimize(answer->text);
    }
    if (!answer->ok)
        state.SkipWithError(answer->text.c_str());
}
BENCHMARK(dispatch_session_state)->Unit(benchmark::kMicrosecond);

// The same command with the bridge's work before it: the message parsed, the window, origin
// and key checked, the request built.
void bridge_session_state(benchmark::State& state) {
    Program program(false);
    auto message = json::to_compact(json::Value{{"kind", "invoke"},
                                                {"key", program.shell.invoke_key()},
                                                {"cmd", "session_state"},
                                                {"args", json::Value::object()}});
    std::string text;
    for (auto _ : state) {
        auto answer = program.shell.page_message("main", message);
        text = answer->text;
        benchmark::DoNotOptimize(text);
    }
    if (text != "null")
        state.SkipWithError(text.c_str());
}
BENCHMARK(bridge_session_state)->Unit(benchmark::kMicrosecond);

void read_chapter_psalm_119(benchmark::State& state) {
    Program program(true);
    json::Value arguments = {{"key", program.bible_key}, {"book", "PSA"}, {"chapter", 119}};
    auto answer = std::make_shared<shell::FakeShell::PageAnswer>();
    for (auto _ : state) {
        program.dispatch("read_chapter", arguments, answer);
        benchmark::DoNotOptimize(answer->text);
    }
    if (!answer->ok)
        state.SkipWithError(answer->text.c_str());
    state.counters["reply_bytes"] = static_cast<double>(answer->text.size());
}
BENCHMARK(read_chapter_psalm_119)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The search command's own work after the engine's: the first page of 200 hits of each search
// of bench/search's search_kjv (which times the search alone) written as the reply text that
// goes to the page, its markup and text beside the frame.
void search_reply_kjv(benchmark::State& state, std::string text, std::string kind) {
    auto const folder = scratch_folder("search-reply");
    CancelFlag cancel{false};
    auto index = build_search_index(kjv_bible.string(), folder, cancel, {});
    if (!index) {
        state.SkipWithError(index.error().render().c_str());
        return;
    }
    Query query;
    query.text = std::move(text);
    query.kind = std::move(kind);
    auto results = run_search(*index, query, cancel, {});
    if (!results) {
        state.SkipWithError(results.error().render().c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto reply = shell::pooled_envelope(commands::search_reply(*results));
        bytes = reply.size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["reply_KiB"] = static_cast<double>(bytes) / 1024;
    fs::remove_all(folder);
}
int const search_replies = [] {
    std::pair<char const*, char const*> const searched[] = {{"rare", "Melchisedec"},
                                                            {"god", "God"},
                                                            {"the", "the"},
                                                            {"wildcard", "lov*"},
                                                            {"strong", "H430"}};
    for (auto const& [name, text] : searched)
        benchmark::RegisterBenchmark((std::string("search_reply_kjv/") + name).c_str(),
                                     search_reply_kjv, text, "all")
            ->Unit(benchmark::kMicrosecond);
    return 0;
}();

}  // namespace
}  // namespace tamsel::bench
