// Reading Psalm 119 of the built-in King James Version, whose verses carry Strong's markup
// on nearly every word, beside the same three queries on raw SQLite: the difference is what
// the verse reader adds (the markup checked again, the records built).
//
// Each read comes twice: repeated, the same chapter read again from the same connection, and
// first, as when a reader turns to the chapter once: a module opened afresh that has read
// Psalm 118 (so its statements are prepared) and whose page cache is then emptied, all
// outside the timing. Raw SQLite's first read empties its page cache the same way. The
// file's pages are in the kernel's cache either way.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/library/module_db.h"
#include "engine/markup/stored_markup.h"

namespace tamsel::bench {
namespace {

std::filesystem::path const& built_in_kjv() {
    static auto const path =
        std::filesystem::path(TAMSEL_BINARY_DIR) / "app/built-in-books/bibles/kjv.bible";
    return path;
}

// One timed read of Psalm 119: false, with the error reported, when it fails.
bool read_psalm_119(benchmark::State& state, ModuleDb& db, std::size_t& verses) {
    auto chapter = db.read_verses("PSA", 119);
    if (!chapter) {
        state.SkipWithError(chapter.error().render().c_str());
        return false;
    }
    verses = chapter->size();
    benchmark::DoNotOptimize(chapter);
    return true;
}

void read_kjv_psalm_119_again(benchmark::State& state) {
    static auto db = open_module(built_in_kjv());
    if (!db) {
        state.SkipWithError(db.error().render().c_str());
        return;
    }
    std::size_t verses = 0;
    for (auto _ : state)
        if (!read_psalm_119(state, *db, verses))
            break;
    state.counters["verses"] = static_cast<double>(verses);
}

void read_kjv_psalm_119_first(benchmark::State& state) {
    std::size_t verses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = open_module(built_in_kjv());
        if (!db || !db->read_verses("PSA", 118)) {
            state.SkipWithError("cannot open and read the built-in KJV");
            break;
        }
        sqlite3_db_release_memory(db->connection().handle());
        state.ResumeTiming();
        if (!read_psalm_119(state, *db, verses))
            break;
        state.PauseTiming();
        db = failure("closed");  // closed outside the timing
        state.ResumeTiming();
    }
    state.counters["verses"] = static_cast<double>(verses);
}

// The reader's share that is the stored-markup check: every verse, note and heading of the
// chapter checked again, as the reader checks them.
void check_kjv_psalm_119(benchmark::State& state) {
    auto db = open_module(built_in_kjv());
    if (!db) {
        state.SkipWithError(db.error().render().c_str());
        return;
    }
    auto chapter = db->read_verses("PSA", 119);
    if (!chapter) {
        state.SkipWithError(chapter.error().render().c_str());
        return;
    }
    std::vector<std::string const*> fragments;
    for (auto const& verse : *chapter) {
        fragments.push_back(&verse.markup);
        for (auto const& note : verse.notes)
            fragments.push_back(&note.markup);
        for (auto const& heading : verse.headings)
            fragments.push_back(&heading);
    }
    for (auto _ : state)
        for (auto const* fragment : fragments)
            if (!validate_markup(*fragment))
                state.SkipWithError("a fragment of the built-in KJV is refused");
    state.counters["fragments"] = static_cast<double>(fragments.size());
}

// The anchor: the verse, note and heading queries of the reader, each row's text copied
// out, nothing checked.
void raw_sqlite_psalm_119(benchmark::State& state, bool first) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(built_in_kjv().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the built-in KJV");
        sqlite3_close(db);
        return;
    }
    char const* queries[] = {
        "SELECT verse,part,end_verse,markup,paragraph FROM verses WHERE book='PSA' AND "
        "chapter=119 ORDER BY verse,part",
        "SELECT verse,part,marker,kind,markup FROM notes WHERE book='PSA' AND chapter=119 "
        "ORDER BY verse,part,ordinal",
        "SELECT verse,part,markup FROM headings WHERE book='PSA' AND chapter=119 ORDER BY "
        "verse,part,ordinal"};
    sqlite3_stmt* statements[3] = {};
    for (int index = 0; index < 3; ++index)
        sqlite3_prepare_v2(db, queries[index], -1, &statements[index], nullptr);
    std::size_t rows = 0;
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            sqlite3_db_release_memory(db);
            state.ResumeTiming();
        }
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        rows = 0;
        for (auto* statement : statements) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                int columns = sqlite3_column_count(statement);
                for (int column = 0; column < columns; ++column) {
                    auto const* text = sqlite3_column_text(statement, column);
                    std::string copy(text ? reinterpret_cast<char const*>(text) : "");
                    benchmark::DoNotOptimize(copy);
                }
                ++rows;
            }
            sqlite3_reset(statement);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    for (auto* statement : statements)
        sqlite3_finalize(statement);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(read_kjv_psalm_119_again)
    ->Name("read_kjv_psalm_119/repeated")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Each read opens the module outside the timing: a few hundred reads are enough.
BENCHMARK(read_kjv_psalm_119_first)
    ->Name("read_kjv_psalm_119/first")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(check_kjv_psalm_119)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(raw_sqlite_psalm_119, repeated, false)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(raw_sqlite_psalm_119, first, true)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tamsel::bench
