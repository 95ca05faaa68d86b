// Writing the largest study document the checks let through: 20,000 rows and 4,000,000 bytes
// of text, the verses of the World English Bible with a Hebrew line in every tenth row and a
// second column where the row is short of its share of the bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/library/web_bible.h"
#include "engine/markup/markup_to_text.h"
#include "engine/output/write_document.h"

namespace tamsel::bench {
namespace {

constexpr std::size_t rows = 20'000;
constexpr std::size_t bytes = 4'000'000;
constexpr char const* hebrew = "בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ";

// Built on the first call and then shared by every format, so all of them write identical content.
output::Document const& largest_document() {
    static output::Document const document = [] {
        auto bible = load_web_bible();
        std::vector<std::string> lines;
        for (auto const& verse : bible.verses) {
            auto text = markup_to_text(verse.markup);
            if (!text)
                continue;
            lines.push_back(verse.reference.book + " " + std::to_string(verse.reference.chapter) +
                            ":" + std::to_string(verse.reference.verse) + "\n" + *text);
        }
        output::Document built{.title = "The World English Bible, verse by verse", .rows = {}};
        // The title counts towards the byte limit too.
        std::size_t used = built.title.size();
        std::size_t next = 0;
        for (std::size_t row = 0; row < rows; ++row) {
            // Recomputed from what is left, so a long row is paid for by the later ones and
            // rounding losses are passed on. The 39-byte title makes the first share (4000000 -
            // 39) / 20000 = 199. The divisor is at least 1 because row stays below rows.
            std::size_t const share = (bytes - used) / (rows - row);
            // The index also advances for the filler cells below and wraps around, so verses
            // repeat rather than run out.
            std::vector<std::string> cells{lines[next++ % lines.size()]};
            if (row % 10 == 0)
                cells.front() += "\n" + std::string(hebrew);
            // With a share of 199 and a first cell of 120 bytes, the second gets at most 79; if
            // its verse has only 50, a third gets up to 29. A first cell that already fills the
            // share stays alone.
            while (cells.size() < 6) {
                std::size_t size = 0;
                for (auto const& cell : cells)
                    size += cell.size();
                // This check also keeps the unsigned subtraction below from wrapping.
                if (size >= share)
                    break;
                cells.push_back(lines[next++ % lines.size()].substr(0, share - size));
            }
            std::size_t size = 0;
            // With 100 bytes left, a cell of 130 is cut to 100 and any after it become empty. The
            // running total therefore never passes the limit, which the share calculation for the
            // next row relies on.
            for (auto& cell : cells) {
                // Never above the limit: the last cell gives way.
                if (used + size + cell.size() > bytes)
                    cell.resize(bytes - used - size);
                size += cell.size();
            }
            used += size;
            built.rows.push_back(std::move(cells));
        }
        // A value here is the reason for refusal. Ending the program keeps a document the checks
        // reject from being measured.
        if (auto refused = output::validate_document(built)) {
            std::fprintf(stderr, "benchmark document refused: %s\n", refused->c_str());
            std::exit(1);
        }
        return built;
    }();
    return document;
}

void write_format(benchmark::State& state, char const* format) {
    // Fetched before the loop, so loading the Bible and building the rows are not timed.
    auto const& document = largest_document();
    std::size_t written = 0;
    for (auto _ : state) {
        auto file = output::write_document(document, format);
        // Returning here leaves the counters unset for a failed format.
        if (!file) {
            state.SkipWithError(file.error().render().c_str());
            return;
        }
        written = file->size();
        benchmark::DoNotOptimize(file->data());
    }
    // Summed from the finished document, title included, so it shows how close the text came to
    // the limit.
    std::size_t text = document.title.size();
    for (auto const& row : document.rows) {
        for (auto const& cell : row)
            text += cell.size();
    }
    state.counters["rows"] = static_cast<double>(document.rows.size());
    state.counters["text_bytes"] = static_cast<double>(text);
    state.counters["file_bytes"] = static_cast<double>(written);
}

// The second argument names the benchmark and the third is passed on as the format.
BENCHMARK_CAPTURE(write_format, txt, "txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_format, html, "html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_format, odt, "odt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_format, docx, "docx")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamsel::bench
