// PDF output of the largest study document the checks allow (20,000 rows, 4,000,000 bytes of
// text), and of its first quarter and half at the same density, to show how the time grows
// with the rows: the verses of the World English Bible with a Hebrew line in every tenth row
// and further columns where a row is short of its share of the bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "bench/library/web_bible.h"
#include "engine/markup/markup_to_text.h"
#include "engine/output/write_document.h"

namespace tamsel::bench {
namespace {

constexpr std::size_t largest_rows = 20'000;
constexpr std::size_t largest_bytes = 4'000'000;
constexpr char const* hebrew = "בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ";

std::vector<std::string> const& verse_lines() {
    static std::vector<std::string> const lines = [] {
        auto bible = load_web_bible();
        std::vector<std::string> out;
        for (auto const& verse : bible.verses) {
            auto text = markup_to_text(verse.markup);
            if (text)
                out.push_back(verse.reference.book + " " + std::to_string(verse.reference.chapter) +
                              ":" + std::to_string(verse.reference.verse) + "\n" + *text);
        }
        return out;
    }();
    return lines;
}

// The text cut to at most `size` bytes at a character boundary: the typesetter reads only
// valid UTF-8, as every document from the page is.
std::string cut(std::string_view text, std::size_t size) {
    if (size >= text.size())
        return std::string(text);
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
        --size;
    return std::string(text.substr(0, size));
}

output::Document build_document(std::size_t rows) {
    auto const& lines = verse_lines();
    std::size_t const bytes = largest_bytes / largest_rows * rows;
    output::Document built{.title = "The World English Bible, verse by verse", .rows = {}};
    std::size_t used = built.title.size();
    std::size_t next = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        std::size_t const share = (bytes - used) / (rows - row);
        std::vector<std::string> cells{lines[next++ % lines.size()]};
        if (row % 10 == 0)
            cells.front() += "\n" + std::string(hebrew);
        while (cells.size() < 6) {
            std::size_t size = 0;
            for (auto const& cell : cells)
                size += cell.size();
            if (size >= share)
                break;
            cells.push_back(cut(lines[next++ % lines.size()], share - size));
        }
        std::size_t size = 0;
        for (auto& cell : cells) {
            if (used + size + cell.size() > bytes)
                cell = cut(cell, bytes - used - size);
            size += cell.size();
        }
        used += size;
        built.rows.push_back(std::move(cells));
    }
    if (auto refused = output::validate_document(built)) {
        std::fprintf(stderr, "benchmark document refused: %s\n", refused->c_str());
        std::exit(1);
    }
    return built;
}

output::Document const& document_of(std::size_t rows) {
    static std::map<std::size_t, output::Document> documents;
    auto found = documents.find(rows);
    if (found == documents.end())
        found = documents.emplace(rows, build_document(rows)).first;
    return found->second;
}

void write_pdf(benchmark::State& state) {
    auto const& document = document_of(static_cast<std::size_t>(state.range(0)));
    std::size_t written = 0;
    for (auto _ : state) {
        auto file = output::write_document(document, "pdf");
        if (!file) {
            state.SkipWithError(file.error().render().c_str());
            return;
        }
        written = file->size();
        benchmark::DoNotOptimize(file->data());
    }
    std::size_t text = document.title.size();
    for (auto const& row : document.rows) {
        for (auto const& cell : row)
            text += cell.size();
    }
    state.counters["rows"] = static_cast<double>(document.rows.size());
    state.counters["text_bytes"] = static_cast<double>(text);
    state.counters["file_bytes"] = static_cast<double>(written);
}

// The longest paragraphs the checks allow: 125 rows of one 32,000-byte line each, Latin words
// in most, pointed Hebrew in every fifth.
void write_pdf_longest_paragraphs(benchmark::State& state) {
    output::Document document{.title = "Long paragraphs", .rows = {}};
    std::string const latin = "In the beginning God created the heavens and the earth. ";
    std::string const pointed = std::string(hebrew) + " ";
    for (std::size_t row = 0; row < 125; ++row) {
        auto const& unit = row % 5 == 0 ? pointed : latin;
        std::string line;
        while (line.size() + unit.size() <= output::max_line_bytes)
            line += unit;
        document.rows.push_back({line});
    }
    for (auto _ : state) {
        auto file = output::write_document(document, "pdf");
        if (!file) {
            state.SkipWithError(file.error().render().c_str());
            return;
        }
        benchmark::DoNotOptimize(file->data());
    }
}

BENCHMARK(write_pdf_longest_paragraphs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(write_pdf)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace tamsel::bench
