// The draft of a document's conversion into a module:
//   1,000 pages of 50 lines    target: 2 s (the run gives up at 10 s)
//   the same of tables of numbers      no target; the worst case of the prefix parses
// Each page is a chapter: its heading line, then 34 numbered verses of about 110 bytes, 15 of
// them wrapped onto a second line (34,000 entries). Every line is tried as a heading, as a
// numbered verse and by its prefixes as a written reference.
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/documents/draft.h"

namespace tamsel {
namespace {

std::vector<document_reader::Page> numbered_pages() {
    constexpr char const* text =
        "And God said, Let the waters under the heaven be gathered together unto one place, "
        "and let the dry land appear";
    std::vector<document_reader::Page> pages;
    std::uint32_t chapter = 0;
    for (std::uint32_t number = 1; number <= 1000; ++number) {
        std::string page = "Chapter " + std::to_string(++chapter) + "\n";
        for (int verse = 1; verse <= 34; ++verse) {
            page += std::to_string(verse) + " " + text + "\n";
            if (verse % 2 == 0 && verse <= 30)
                page += "as it was in the beginning, and it was so\n";
        }
        if (number == 1)
            page = "Genesis\n" + page;
        pages.push_back({number, std::move(page), false});
    }
    return pages;
}

// A verse on each page followed by 49 lines of small numbers that join it: nearly every
// prefix of those ends a number, so nearly every one is parsed.
std::vector<document_reader::Page> number_table_pages() {
    std::string line;
    while (line.size() < 150)
        line += "12 34 ";
    std::vector<document_reader::Page> pages;
    for (std::uint32_t number = 1; number <= 1000; ++number) {
        std::string page = "Genesis 1:1 In the beginning\n";
        for (int row = 1; row < 50; ++row)
            page += "Table " + line + "\n";
        pages.push_back({number, std::move(page), false});
    }
    return pages;
}

void draft_pages(benchmark::State& state, std::vector<document_reader::Page> const& pages) {
    std::size_t entries = 0;
    for (auto _ : state) {
        auto drafted = draft_from_pages(pages, std::chrono::steady_clock::now());
        if (!drafted) {
            state.SkipWithError(drafted.error().render().c_str());
            return;
        }
        entries = drafted->size();
        benchmark::DoNotOptimize(drafted);
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void BM_DraftOfNumberedPages(benchmark::State& state) {
    draft_pages(state, numbered_pages());
}
BENCHMARK(BM_DraftOfNumberedPages)->Unit(benchmark::kMillisecond);

void BM_DraftOfNumberTables(benchmark::State& state) {
    draft_pages(state, number_table_pages());
}
BENCHMARK(BM_DraftOfNumberTables)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel
