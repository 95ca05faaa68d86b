// search_notes over 10,000 stored notes, as a question runs it: every body is read in id order
// and parsed, the text of each is lower-cased and searched; a word found in a few notes makes
// the walk go through all of them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "engine/assistant/operations.h"
#include "engine/documents/options_store.h"

namespace tamsel::assistant {
namespace {

namespace fs = std::filesystem;

constexpr int note_count = 10000;

// The stores are optionals because they can be opened only once the constructor body has created
// the root folder.
struct Fixture {
    fs::path root;
    std::optional<Library> library;
    std::optional<notes::NotesStore> notes;
    std::optional<Modules> modules;
    SharingSnapshot snapshot;

    Fixture() {
        // The process id keeps two simultaneous runs in separate folders; a leftover folder under
        // the same id is removed first.
        root = fs::temp_directory_path() / ("tamsel-notes-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        library.emplace(*open_library(root));
        notes.emplace(*notes::NotesStore::open(root));
        modules.emplace(std::vector<fs::path>{}, std::nullopt, std::vector<std::string>{});
        snapshot = *sharing_snapshot(*library);

        // One transaction spans all the inserts, so the rows are committed together rather than
        // one by one.
        auto& db = notes->database();
        (void)db.execute("BEGIN");
        // Rows go straight into the table, each with revision 1 and an empty JSON object as
        // summary, so this statement must follow any change to the columns of items.
        auto insert =
            *db.prepare("INSERT INTO items(id,revision,body,summary) VALUES(?1,1,?2,'{}')");
        for (int index = 0; index < note_count; ++index) {
            notes::Item item = notes::Item::new_item("study");
            // 24 characters of prefix, 12 zero-padded digits and the terminating null make 37. The
            // padding makes text order match numeric order.
            char id[37];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", index);
            item.id = id;
            item.title = "Study of Romans " + std::to_string(index % 16 + 1);
            item.folder = index % 3 == 0 ? "Epistles" : "";
            item.label = "Pauline";
            item.html =
                "<p>Paul writes of <strong>grace</strong> and faith, of the law and the promise "
                "given to Abraham before the law.</p><p>Compare Galatians 3 and Genesis 15:6; the "
                "righteousness of God is revealed from faith to faith.</p><p>Notes on the Greek: "
                "dikaiosyne, pistis, charis.</p>";
            // True for 7, 2007, 4007, 6007 and 8007: the five notes the benchmark expects.
            // Changing note_count or this step changes that number.
            if (index % 2000 == 7)
                item.html += "<p>Zerubbabel</p>";
            (void)insert.bind_text(1, item.id);
            (void)insert.bind_text(2, item.to_body());
            (void)insert.run();
            // The prepared statement is reused, and must be reset before the next round can bind
            // new values.
            insert.reset();
        }
        (void)db.execute("COMMIT");
    }
    ~Fixture() { fs::remove_all(root); }
};

void BM_SearchNotes(benchmark::State& state) {
    // Static, so the notes are written once, before the timed loop, even when the library calls
    // this function again to settle the iteration count.
    static Fixture fixture;
    for (auto _ : state) {
        // The snapshot outlives the iteration; emptying its sources starts each request from the
        // same state.
        fixture.snapshot.sources.clear();
        auto found = assistant_request(
            fixture.snapshot, Request{Request::SearchNotes{"zerubbabel"}}, *fixture.library,
            *fixture.notes, *fixture.modules, fixture.root / "assistant-search");
        if (!found || (*found)["quoted_data"].size() != 5) {
            state.SkipWithError("the search did not find the five notes");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchNotes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel::assistant
