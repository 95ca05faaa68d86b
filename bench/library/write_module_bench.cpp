// Writing a whole Bible: every verse with its notes and headings, the full-text rows, both
// integrity checks, the flush and the rename; beside its anchor, the same search texts
// inserted into a bare full-text table of the same columns on raw SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/library/web_bible.h"
#include "engine/library/module_writer.h"
#include "engine/markup/markup_to_text.h"

namespace tamsel::bench {
namespace {

ModuleContent const& web_bible() {
    static auto const content = load_web_bible();
    return content;
}

void write_bible(benchmark::State& state) {
    auto const& content = web_bible();
    auto root = scratch_folder("write");
    std::size_t notes = 0, headings = 0;
    for (auto const& verse : content.verses) {
        notes += verse.notes.size();
        headings += verse.headings.size();
    }
    for (auto _ : state) {
        auto written = write_module(root, content);
        if (!written) {
            state.SkipWithError(written.error().render().c_str());
            break;
        }
    }
    state.counters["verses"] = static_cast<double>(content.verses.size());
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["headings"] = static_cast<double>(headings);
    std::filesystem::remove_all(root);
}
BENCHMARK(write_bible)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

bool run(sqlite3* db, char const* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The anchor: each verse's search key and plain text (made before the clock runs) inserted
// into a new file's full-text table in one transaction through one prepared statement, with
// the writer's connection settings; nothing else is stored or checked.
void anchor_raw_fts5_insert(benchmark::State& state) {
    struct Row {
        std::string key;
        std::string text;
    };
    std::vector<Row> rows;
    for (auto const& verse : web_bible().verses) {
        auto const& reference = verse.reference;
        rows.push_back({reference.book + " " + std::to_string(reference.chapter) + ":" +
                            std::to_string(reference.verse) + reference.part,
                        markup_to_text(verse.markup).value_or("")});
    }
    auto const file = scratch_folder("fts5") / "search.sqlite";
    for (auto _ : state) {
        std::filesystem::remove(file);
        sqlite3* db = nullptr;
        sqlite3_stmt* insert = nullptr;
        bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  nullptr) == SQLITE_OK &&
                  run(db,
                      "PRAGMA synchronous=OFF;PRAGMA journal_mode=MEMORY;PRAGMA "
                      "cache_size=-32768;CREATE VIRTUAL TABLE search USING fts5(category "
                      "UNINDEXED,key UNINDEXED,text);BEGIN") &&
                  sqlite3_prepare_v2(db, "INSERT INTO search VALUES('verse',?1,?2)", -1, &insert,
                                     nullptr) == SQLITE_OK;
        for (std::size_t index = 0; ok && index < rows.size(); ++index) {
            sqlite3_bind_text(insert, 1, rows[index].key.data(),
                              static_cast<int>(rows[index].key.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, rows[index].text.data(),
                              static_cast<int>(rows[index].text.size()), SQLITE_STATIC);
            ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
        sqlite3_finalize(insert);
        ok = ok && run(db, "COMMIT");
        sqlite3_close(db);
        if (!ok) {
            state.SkipWithError("the raw full-text insert failed");
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(anchor_raw_fts5_insert)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

}  // namespace
}  // namespace tamsel::bench
