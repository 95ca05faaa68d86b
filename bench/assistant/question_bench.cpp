// One question of six rounds whose last round sends a conversation of about 240,000 bytes
// (the most a question may send), against an HTTPS company stand-in on loopback that answers
// at once: five replies that are refused and cost their round, then the answer. A round's
// cost is the question's time over six; the snapshot walk that every round repeats is given
// beside it as its own figure, and so is the stand-in's share (reading the request, parsing
// it and answering).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "engine/assistant/conversation.h"
#include "engine/assistant/request_log.h"
#include "engine/documents/options_store.h"
#include "tests/app/book_downloads/stand_in.h"

namespace tamsel::assistant {
namespace {

namespace fs = std::filesystem;

// Five refused replies of this size leave the sixth round's conversation just under the
// limit.
constexpr std::size_t refused_reply_bytes = 47'000;

struct Bench {
    fs::path root;
    fs::path data, assistant, shared;
    testing::TestAuthority authority;
    testing::StandIn stand_in;
    std::atomic<int> replies{0};
    std::atomic<std::int64_t> stand_in_nanoseconds{0};
    std::atomic<std::size_t> last_request_bytes{0};
    CompanyHosts hosts;
    std::optional<Guarded<Modules>> modules;
    std::optional<Guarded<notes::NotesStore>> personal;

    static fs::path make_root() {
        auto root =
            fs::temp_directory_path() / ("tamsel-question-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        return fs::canonical(root);
    }

    Bench() : root(make_root()), authority(root), stand_in(authority) {
        data = root / "data";
        assistant = root / "assistant";
        shared = root / "shared";
        for (auto const& folder : {data, assistant, shared / "letters", shared / "sermons"})
            fs::create_directories(folder);
        std::ofstream(shared / "README") << "Quote carefully.";
        std::ofstream(shared / "letters" / "README.md") << "These are letters.";

        std::string const refused(refused_reply_bytes, 'r');
        stand_in.server().Post("/v1/chat/completions", [this, refused](
                                                           httplib::Request const& request,
                                                           httplib::Response& response) {
            auto const start = std::chrono::steady_clock::now();
            last_request_bytes = request.body.size();
            (void)json::parse(request.body);  // as a company would
            bool const last = ++replies % 6 == 0;
            std::string const content =
                last ? R"({"op":"answer","text":"Grace.","citations":[]})" : refused;
            response.set_content(
                json::to_compact(json::Value{{"choices", {{{"message", {{"content", content}}}}}}}),
                "application/json");
            stand_in_nanoseconds +=
                std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count();
        });
        // An instant company: its answer is not held back to gather more bytes.
        stand_in.server().set_tcp_nodelay(true);
        stand_in.start();
        std::ofstream(root / "sources.json") << json::to_compact(
            json::Value{{"anthropic", stand_in.origin()},
                        {"openai", stand_in.origin()},
                        {"certificate_authority", authority.certificate_file().string()}});
        hosts = MUST(CompanyHosts::read_test_file(root / "sources.json"));

        auto library = MUST(open_library(data));
        Options options;
        options.folders = {shared};
        MUST(configure_library(library, options, false));
        modules.emplace(std::in_place, std::vector<fs::path>{data / "modules"}, root / "none",
                        std::vector<std::string>{});
        personal.emplace(std::in_place, MUST(notes::NotesStore::open(data)));
    }
    ~Bench() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Bench& bench() {
    static Bench instance;
    return instance;
}

void BM_SixRoundQuestion(benchmark::State& state) {
    auto& b = bench();
    auto library = MUST(open_library(b.data));
    std::int64_t rounds = 0;
    std::int64_t question_nanoseconds = 0;
    b.stand_in_nanoseconds = 0;
    for (auto _ : state) {
        auto snapshot = MUST(sharing_snapshot(library));
        QuestionContext context{.company = "openai",
                                .connection = {.acknowledged = true,
                                               .enabled = true,
                                               .mode = "key",
                                               .model = "gpt-bench"},
                                .key = "sk-bench",
                                .assistant_folder = b.assistant,
                                .data_folder = b.data,
                                .hosts = b.hosts,
                                .modules = *b.modules,
                                .personal = *b.personal};
        auto const start = std::chrono::steady_clock::now();
        auto answer = run_assistant_conversation(snapshot, "What is grace?", library, context);
        question_nanoseconds +=
            std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count();
        if (!answer)
            state.SkipWithError(answer.error().render().c_str());
        rounds += context.request_records;
        // The log grows by about a megabyte a question; it is not what is measured.
        state.PauseTiming();
        (void)clear_request_log(request_log_path(b.assistant, "openai"));
        state.ResumeTiming();
    }
    state.counters["round_ms"] =
        static_cast<double>(question_nanoseconds) / 1e6 / static_cast<double>(rounds);
    state.counters["stand_in_ms_per_round"] =
        static_cast<double>(b.stand_in_nanoseconds) / 1e6 / static_cast<double>(rounds);
    state.counters["last_request_bytes"] = static_cast<double>(b.last_request_bytes);
}
BENCHMARK(BM_SixRoundQuestion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk that starts every round: the options from the library and the instruction files
// of the shared folders.
void BM_RoundSnapshotWalk(benchmark::State& state) {
    auto& b = bench();
    auto library = MUST(open_library(b.data));
    for (auto _ : state)
        benchmark::DoNotOptimize(MUST(sharing_snapshot(library)));
}
BENCHMARK(BM_RoundSnapshotWalk)->Unit(benchmark::kMillisecond);

// The record written and flushed to disk before each round is sent: the whole conversation
// of the last round.
void BM_RoundRecordAppend(benchmark::State& state) {
    auto& b = bench();
    json::Value const record{
        {"kind", "request"}, {"payload", {{"stdin", std::string(237'000, 'c')}}}, {"round", 5}};
    for (auto _ : state) {
        MUST(append_request_log(b.assistant, "bench", record));
        state.PauseTiming();
        (void)clear_request_log(request_log_path(b.assistant, "bench"));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RoundRecordAppend)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tamsel::assistant
