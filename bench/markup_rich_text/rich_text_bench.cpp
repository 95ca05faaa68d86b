// The rich-text reader on a long entry as other Bible programs store it: a rich-text header
// with font and colour tables, verse numbers in bold, red words, byte and Unicode escapes,
// and (in the tagged run) a superscript Strong's number after every word, which costs a
// look back over the output each time. The words are real: the first chapters of Matthew
// from the Wycliffe New Testament sample.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/markup/rich_text.h"
#include "engine/markup/stored_markup.h"

namespace {

constexpr int chapter_count = 6;

// Returns an empty list both when the database cannot be opened and when the query cannot be
// prepared or finds nothing, so the caller tests one condition for a missing sample.
std::vector<std::string> read_verses() {
    std::vector<std::string> verses;
    std::string const path =
        std::string(TAMSEL_SHARED_DATA) + "/samples/esword/Wycliffe_New_Testament(1385).bblx";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it must still be
        // closed; closing a null one does nothing.
        sqlite3_close(db);
        return verses;
    }
    sqlite3_stmt* statement = nullptr;
    // The order matters beyond reading sense: build_entry picks red verses and extra escapes by
    // position, so another order would change the input being measured.
    std::string const sql = "SELECT Scripture FROM Bible WHERE Book = 40 AND Chapter <= " +
                            std::to_string(chapter_count) + " ORDER BY Chapter, Verse";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            verses.emplace_back(reinterpret_cast<char const*>(sqlite3_column_text(statement, 0)));
    }
    // A statement left unfinalized would keep sqlite3_close from closing the connection. After a
    // failed prepare the pointer is null, which finalizing accepts.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return verses;
}

// Verse numbers run on through all chapters, since they come from the position in the list.
std::string build_entry(std::vector<std::string> const& verses, bool with_strongs) {
    std::string rich =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Times "
        "New Roman;}{\\f1\\fnil\\fcharset177 SBL Hebrew;}}{\\colortbl ;\\red255\\green0\\blue0;"
        "\\red0\\green0\\blue255;}{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1\\pard"
        "\\sa200\\sl276\\slmult1\\f0\\fs24 ";
    unsigned number = 1;
    for (std::size_t verse = 0; verse < verses.size(); ++verse) {
        rich += "{\\b " + std::to_string(verse + 1) + "}\\~";
        // Positions 3, 10, 17 and so on, shown as verses 4, 11 and 18. The colour table opens with
        // an empty entry, so \cf1 is red and \cf0 returns to the default.
        bool const red = verse % 7 == 3;
        if (red)
            rich += "\\cf1 ";
        std::string word;
        // Runs at each space and at the verse's end. The early return keeps doubled spaces from
        // producing a tag without a word.
        auto flush_word = [&] {
            if (word.empty())
                return;
            rich += word;
            if (with_strongs) {
                // Unsigned arithmetic wraps, so the sequence is the same in every run and carries
                // on across verses. From 1 the first step gives 1103527590, whose remainder by
                // 5624 is 3182, hence G3183.
                number = number * 1103515245u + 12345u;
                rich += "{\\super G" + std::to_string(number % 5624 + 1) + "}";
            }
            word.clear();
        };
        for (char c : verses[verse]) {
            if (c == ' ') {
                flush_word();
                rich += ' ';
            } else if (c == '{' || c == '}' || c == '\\') {
                // Escaped, these characters read as text instead of opening groups or control
                // words.
                word += '\\';
                word += c;
            } else {
                word += c;
            }
        }
        // The last word has no space after it to flush it.
        flush_word();
        if (red)
            rich += "\\cf0 ";
        if (verse % 5 == 0)
            rich += " \\u8212? caf\\'e9 \\ldblquote note\\rdblquote";
        rich += "\\par\r\n";
    }
    rich += "}";
    return rich;
}

void run(benchmark::State& state, bool with_strongs) {
    auto const verses = read_verses();
    if (verses.empty()) {
        state.SkipWithError("the Wycliffe sample is missing");
        return;
    }
    // Built before the loop, so only the conversion is timed.
    auto const entry = build_entry(verses, with_strongs);
    std::size_t markup_size = 0;
    for (auto _ : state) {
        auto markup = tamsel::rich_text_to_markup(entry);
        markup_size = markup.size();
        benchmark::DoNotOptimize(markup);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.size()));
    state.counters["input_bytes"] = static_cast<double>(entry.size());
    state.counters["markup_bytes"] = static_cast<double>(markup_size);
}

void BM_RichTextEntryFormatted(benchmark::State& state) {
    run(state, false);
}
void BM_RichTextEntryWithStrongs(benchmark::State& state) {
    run(state, true);
}

BENCHMARK(BM_RichTextEntryFormatted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RichTextEntryWithStrongs)->Unit(benchmark::kMillisecond);

}  // namespace
