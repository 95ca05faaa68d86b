// The library's heavy paths, each beside the outside tool that does the nearest job:
//   reader run on a one-page PDF        anchor: mutool draw -F txt one.pdf
//   first pass over 200 documents       target: 15 s, priority normal
//   pass over 10,000 unchanged files    anchor: find SOURCE -type f -printf '%s %T@\n'
//   verse mentions in 32 MiB of text    anchor: grep -oP with the colon pattern alone
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/document_reader/reader_host.h"
#include "engine/documents/indexing_pass.h"
#include "engine/documents/options_store.h"
#include "engine/documents/verse_mentions.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// Only page 2 of this file is used, cut out by one_page_pdf.
constexpr char const* lexicon = "/usr/share/bibledit/sources/hebrewlexicon/HebrewLexicon.pdf";

// The folder is made on the first call and kept for the process. The process id keeps concurrent
// runs apart, and anything left under the same id by an earlier run is cleared first, because the
// helpers below reuse files they find.
fs::path bench_root() {
    static fs::path const root = [] {
        auto folder =
            fs::temp_directory_path() / ("tamsel-documents-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }();
    return root;
}

ReaderLaunch real_reader() {
    ReaderLaunch launch;
    launch.program = std::string(TAMSEL_BINARY_DIR) + "/app/orvelle-tamsel";
    return launch;
}

// In qpdf's page syntax the dot stands for the input file, so this takes page 2 of the lexicon
// alone. The file is made once, and the reader run, the mutool anchor and the 100 PDF copies all
// work from the same page.
fs::path one_page_pdf() {
    auto const pdf = bench_root() / "one.pdf";
    if (!fs::exists(pdf))
        std::system(("qpdf " + std::string(lexicon) + " --pages . 2 -- " + pdf.string()).c_str());
    return pdf;
}

void ReaderRunOnePagePdf(benchmark::State& state) {
    auto const pdf = one_page_pdf();
    auto const data = bench_root() / "reader-data";
    Options options;
    for (auto _ : state) {
        // A fresh page cache each time: the page is read, not taken from the cache.
        fs::remove_all(data / "document-cache");
        auto pages = read_document_pages(pdf, options, data, real_reader());
        if (!pages || pages->size() != 1)
            state.SkipWithError("the reader failed");
    }
}
BENCHMARK(ReaderRunOnePagePdf)->Unit(benchmark::kMillisecond)->Iterations(20);

// Standard input is at its end from the start, so the figure is the cost of a process with no
// document to read. Set beside ReaderRunOnePagePdf, it shows how much of that time is start and
// exit. The shell that std::system starts is included, as in the anchors.
void ProgramStartAndExit(benchmark::State& state) {
    std::string const command = std::string(TAMSEL_BINARY_DIR) +
                                "/app/orvelle-tamsel --document-reader </dev/null 2>/dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(ProgramStartAndExit)->Unit(benchmark::kMillisecond)->Iterations(20);

void AnchorMutoolText(benchmark::State& state) {
    std::string const command = "mutool draw -q -F txt -o /dev/null " + one_page_pdf().string();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(AnchorMutoolText)->Unit(benchmark::kMillisecond)->Iterations(20);

// The source folder must exist before this call, since fs::canonical throws on a missing path. The
// library holds the canonical form, so rows written by hand must use paths under that same form to
// match.
Library library_over(fs::path const& source, fs::path const& data) {
    auto library = MUST(open_library(data));
    Options options;
    options.folders = {fs::canonical(source)};
    options.priority = "normal";
    MUST(configure_library(library, options, false));
    return library;
}

// 200 documents: 100 one-page PDFs and 100 texts of a few kilobytes with references.
void FirstPassOver200Documents(benchmark::State& state) {
    auto const source = bench_root() / "two-hundred";
    fs::create_directories(source);
    auto const pdf = one_page_pdf();
    std::string text;
    // Each repeat is 65 bytes with two references, so a note holds 3,900 bytes and 120 references
    // before its index is added.
    for (int line = 0; line < 60; ++line)
        text += "As John 3:16 and Gen. iv. 3-5 say, whither thou goest I will go. ";
    // The index at the end makes every note's content different, while the PDFs are identical
    // copies under different names.
    for (int index = 0; index < 100; ++index) {
        fs::copy_file(pdf, source / ("paper-" + std::to_string(index) + ".pdf"),
                      fs::copy_options::overwrite_existing);
        std::ofstream(source / ("note-" + std::to_string(index) + ".txt")) << text << index;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // The data folder is emptied with the clock stopped, so the timed pass meets a library
        // with no documents stored and has all 200 to take in.
        fs::remove_all(bench_root() / "pass-data");
        auto library = library_over(source, bench_root() / "pass-data");
        state.ResumeTiming();
        MUST(check_library_folders(library, real_reader()));
    }
}
BENCHMARK(FirstPassOver200Documents)->Unit(benchmark::kMillisecond)->Iterations(1);

// 100 folders of 100 files give the 10,000. The timed pass and the find anchor share this tree,
// and whichever runs first builds it. An existing folder is taken as complete.
fs::path ten_thousand_files() {
    auto const source = bench_root() / "ten-thousand";
    if (!fs::exists(source)) {
        for (int folder = 0; folder < 100; ++folder) {
            auto const sub = source / ("folder-" + std::to_string(folder));
            fs::create_directories(sub);
            for (int file = 0; file < 100; ++file)
                std::ofstream(sub / ("note-" + std::to_string(file) + ".txt")) << "Ruth 1:16";
        }
    }
    return source;
}

void PassOver10000UnchangedFiles(benchmark::State& state) {
    auto const source = ten_thousand_files();
    auto const data = bench_root() / "unchanged-data";
    auto library = library_over(source, data);
    // Every file is stored as the pass would have stored it, so the timed passes find them
    // all unchanged and never start a reader.
    FoundSet found;
    ProblemList problems;
    // The walk starts from the same canonical path that library_over configured, so the stored
    // paths are spelled as the pass will meet them.
    walk_library_folder(fs::canonical(source), found, problems);
    // One transaction holds all 10,000 inserts, which spares a commit for each row. A failed bind
    // or insert leaves the lambda early through TRY, and MUST then receives the error.
    MUST(in_transaction(library.connection, [&]() -> Result<void> {
        for (auto const& path : found) {
            struct stat status {};
            ::stat(path.c_str(), &status);
            auto insert = TRY(library.connection.cached(
                "INSERT OR REPLACE INTO documents VALUES(?1,?2,'Ready')"));
            TRY(insert.bind_text(1, path));
            // The stamp joins size, whole seconds and nanoseconds of the modification time. All
            // three must agree with what the pass computes, or the file counts as changed.
            TRY(insert.bind_text(
                2, document_stamp(static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec,
                                  static_cast<std::uint32_t>(status.st_mtim.tv_nsec))));
            TRY(insert.run());
        }
        return {};
    }));
    // No program exists at this path, so a pass that tried to start a reader could not do so and
    // quietly spend the time reading.
    ReaderLaunch never;
    never.program = "/nonexistent";
    for (auto _ : state)
        MUST(check_library_folders(library, never));
    // Checked after the timing: the passes must have left 10,000 documents, with the first one
    // listed still Ready.
    auto const listed = MUST(list_documents(library));
    if (listed.size() != 10000 || listed.front().status != "Ready")
        state.SkipWithError("a file was read again");
}
BENCHMARK(PassOver10000UnchangedFiles)->Unit(benchmark::kMillisecond)->Iterations(10);

// Size and modification time are the same facts the stamps are built from, so find does the
// nearest equal work. The doubled backslash leaves the newline escape for find itself to expand.
void AnchorFindPrintf(benchmark::State& state) {
    std::string const command =
        "find " + ten_thousand_files().string() + " -type f -printf '%s %T@\\n' >/dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(AnchorFindPrintf)->Unit(benchmark::kMillisecond)->Iterations(10);

// Prose with a reference every few lines, in all three forms, 32 MiB in all.
std::string const& mention_text() {
    static std::string const text = [] {
        std::string const block =
            "And it came to pass, as we read in John 3:16 and again in 1 John 3:16\u201318, "
            "that the elders met; see Gen. iv. 3-5 and compare Rom, 3-5 with the notes.\n"
            "The clock showed 10:30 when the meeting of the council began its long work.\n";
        std::string out;
        out.reserve(std::size_t{32} << 20);
        // Only whole blocks are added, so the text stops just short of 32 MiB and never outgrows
        // the reserved space. The clock time in the block's last line has the shape of a chapter
        // and verse without being one.
        while (out.size() + block.size() <= (std::size_t{32} << 20))
            out += block;
        return out;
    }();
    return text;
}

void MentionsIn32MiB(benchmark::State& state) {
    // substr cuts at the text's end, so the largest argument, slightly more than the text holds,
    // simply takes all of it. The smaller ones may end in the middle of a block.
    auto const text =
        std::string_view(mention_text()).substr(0, static_cast<std::size_t>(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state)
        found = find_verse_mentions(text).size();
    state.counters["mentions"] = static_cast<double>(found);
}
// The sizes are 256 KiB, 512 KiB and 32 MiB. The first two differ by a factor of two, so a time
// that more than doubles between them points to growth worse than linear.
BENCHMARK(MentionsIn32MiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(1 << 18)
    ->Arg(1 << 19)
    ->Arg(32 << 20);

void AnchorGrepColonPattern(benchmark::State& state) {
    auto const file = bench_root() / "mentions.txt";
    std::ofstream(file, std::ios::binary) << mention_text();
    // The matches go through wc because GNU grep stops at the first match when its own output is
    // /dev/null. With the pipe it has to find and write every one.
    std::string const command =
        "grep -oP "
        "'(?i)\\b(?:[1-6]\\s*)?[a-z]+(?:\\s+[a-z]+){0,3}\\.?\\s+\\d+\\s*:\\s*\\d+(?:\\s*[-\u2013]"
        "\\s*\\d+)?' " +
        file.string() + " | wc -l >/dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(AnchorGrepColonPattern)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tamsel
