// The document reader's heavy paths beside the command-line tools that anchor them, in one
// run: a 300-page text PDF (read_document with its page cache, alone and beside the library's
// database, the text alone, `mutool draw -F txt` and the program's own --library-index run), one
// 1272 x 1800 page recognised (recognize_picture and the `tesseract` program on the same picture),
// and a 30 MB EPUB with the peak memory of a process that reads it.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/document_reader/pdf_access.h"
#include "engine/document_reader/read_document.h"
#include "engine/document_reader/text_recognition.h"
#include "engine/document_reader/zip_book.h"
#include "engine/library/sqlite.h"

namespace fs = std::filesystem;
using namespace tamsel;
using namespace tamsel::document_reader;

namespace {

// Creates the folder tree on the first call and returns the same path afterwards. RemoveWork at
// the end of the file spells out the same name again, so the two must change together.
fs::path work_folder() {
    static fs::path const folder = [] {
        auto path = fs::temp_directory_path() / ("reader-bench-" + std::to_string(::getpid()));
        fs::create_directories(path / "data" / "document-cache");
        fs::create_directories(path / "scratch");
        return path;
    }();
    return folder;
}

// Writes a minimal PDF by hand. Objects 1 to 3 are the catalog, the page tree and the font; each
// page then takes two, the page itself and its content stream.
std::string pdf_of(std::vector<std::string> const& page_streams, float width, float height) {
    // The first three places are kept free, because the page tree can be written only when every
    // page's number is known.
    std::vector<std::string> objects(3);
    std::string kids;
    for (std::size_t index = 0; index < page_streams.size(); ++index) {
        // Page index 0 gets objects 4 and 5, index 299 gets 602 and 603. The numbers must match
        // the order of the two push_back calls below, since an object's number is its place in the
        // vector plus one.
        std::size_t const page_object = 4 + index * 2;
        kids += std::to_string(page_object) + " 0 R ";
        std::ostringstream page;
        page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << width << " " << height
             << "] /Resources << /Font << /F1 3 0 R >> >> /Contents " << page_object + 1
             << " 0 R >>";
        objects.push_back(page.str());
        // The length counts the stream's own bytes, without the line break that precedes
        // endstream.
        objects.push_back("<< /Length " + std::to_string(page_streams[index].size()) +
                          " >>\nstream\n" + page_streams[index] + "\nendstream");
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " +
                 std::to_string(page_streams.size()) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        // The offset is taken before the object is appended, so it points at the object's first
        // byte, as the cross-reference table requires.
        offsets.push_back(out.size());
        out += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    std::size_t const xref = out.size();
    // One more than the objects, for the free entry 0 that heads the table: 300 pages make 603
    // objects and 604 entries.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        // A table entry is exactly 20 bytes, including the space before the line break; the 21st
        // place holds the terminating zero.
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A page of 45 lines of book text.
std::string text_page(int page, int lines = 45, int size = 11) {
    // The font name F1 must agree with the resource that pdf_of gives each page. The leading is
    // the size plus 3, so 45 lines at size 11 run from 800 down to 800 - 44 x 14 = 184, still on
    // the page. The text holds no brackets or backslashes, which would need escaping in a PDF
    // string.
    std::ostringstream content;
    content << "BT /F" << 1 << " " << size << " Tf " << size + 3 << " TL 60 800 Td\n";
    for (int line = 0; line < lines; ++line)
        content << "(Page " << page << " line " << line
                << ": In the beginning God created the heaven and the earth, and the earth was) Tj "
                   "T*\n";
    content << "ET";
    return content.str();
}

// Made on the first call and shared by all the 300-page benchmarks, so they read the same file.
// 595 x 842 points is A4.
fs::path book_pdf() {
    static fs::path const path = [] {
        std::vector<std::string> pages;
        for (int page = 1; page <= 300; ++page)
            pages.push_back(text_page(page));
        auto path = work_folder() / "book.pdf";
        std::ofstream(path, std::ios::binary) << pdf_of(pages, 595, 842);
        return path;
    }();
    return path;
}

// Measures elapsed time, the shell's start included. A command that does not exit with 0 gives -1,
// which no real duration can be.
double timed_command(std::string const& command) {
    auto const start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Hands over the measured seconds itself, so a benchmark that uses it must be registered with
// UseManualTime.
void command_benchmark(benchmark::State& state, std::string const& command) {
    for (auto _ : state) {
        double const seconds = timed_command(command);
        if (seconds < 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_Pdf300_ReadDocument(benchmark::State& state) {
    Request request;
    // Creates the book if this is the first use, before the loop, so that making it is not timed.
    request.path = book_pdf().string();
    request.scratch = (work_folder() / "scratch").string();
    request.cache = (work_folder() / "data" / "document-cache").string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(request.cache);  // every page read afresh and written to the cache
        state.ResumeTiming();
        auto pages = read_document(request);
        // The error is tested first, so the size is asked for only when there are pages.
        if (!pages || pages->size() != 300)
            state.SkipWithError(pages ? "wrong page count" : pages.error().render().c_str());
    }
}
BENCHMARK(BM_Pdf300_ReadDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same read with the library's database beside the cache, as the library pass leaves it
// open while its reader runs: every page compares the stored options first.
void BM_Pdf300_ReadDocumentBesideLibrary(benchmark::State& state) {
    // A folder of its own, so that the database lies next to this benchmark's cache and not next
    // to the one the other benchmarks use.
    auto const data = work_folder() / "library-beside";
    fs::create_directories(data);
    Request request;
    request.path = book_pdf().string();
    request.scratch = (work_folder() / "scratch").string();
    request.cache = (data / "document-cache").string();
    auto library =
        sqlite::Database::open(data / library_file_name, sqlite::Database::Access::CreateWritable);
    // Stores the request's own options in row 1, so the stored ones equal those being read with.
    // INSERT OR REPLACE and IF NOT EXISTS let the function run again over the same file.
    if (!library || !library->execute("PRAGMA journal_mode=WAL;CREATE TABLE IF NOT EXISTS "
                                      "settings(id INTEGER PRIMARY KEY, value TEXT NOT NULL);"
                                      "INSERT OR REPLACE INTO settings VALUES(1,'" +
                                      request.options.to_json().value() + "')")) {
        state.SkipWithError("cannot make the library's database");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Only the cache goes; the database stays, and its handle is open through every run.
        fs::remove_all(request.cache);
        state.ResumeTiming();
        auto pages = read_document(request);
        if (!pages || pages->size() != 300)
            state.SkipWithError(pages ? "wrong page count" : pages.error().render().c_str());
    }
}
BENCHMARK(BM_Pdf300_ReadDocumentBesideLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reads the book once before the loop to fill the cache, so it gives the same measurement when run
// alone, without the benchmark that shares its cache folder.
void BM_Pdf300_ReadFromCache(benchmark::State& state) {
    Request request;
    request.path = book_pdf().string();
    request.scratch = (work_folder() / "scratch").string();
    request.cache = (work_folder() / "data" / "document-cache").string();
    (void)read_document(request);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_document(request));
}
BENCHMARK(BM_Pdf300_ReadFromCache)->Unit(benchmark::kMillisecond)->Iterations(3);

// The PDF text alone, without the cache files and their fsyncs.
void BM_Pdf300_TextOnly(benchmark::State& state) {
    // The document is opened again in every run, so opening is part of the time.
    for (auto _ : state) {
        auto document = open_pdf(book_pdf());
        if (!document) {
            state.SkipWithError(document.error().render().c_str());
            return;
        }
        for (std::int32_t index = 0; index < pdf_page_count(*document); ++index)
            benchmark::DoNotOptimize(read_pdf_page_text(*document, index));
    }
}
BENCHMARK(BM_Pdf300_TextOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Pdf300_MutoolDrawTxt(benchmark::State& state) {
    command_benchmark(
        state, "mutool draw -q -F txt -o /dev/null '" + book_pdf().string() + "' 2>/dev/null");
}
BENCHMARK(BM_Pdf300_MutoolDrawTxt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The same book through `orvelle-tamsel --library-index` over a folder that holds only it:
// the program's start, the sandboxed reader child, its page cache and the library's database
// with the book's pages, every run into an empty data folder.
void BM_Pdf300_LibraryIndex(benchmark::State& state) {
    auto const program = fs::path(TAMSEL_BINARY_DIR) / "app" / "orvelle-tamsel";
    auto const source = work_folder() / "library-source";
    auto const data = work_folder() / "library-data";
    fs::create_directories(source);
    // Overwrites, since the library may call this function more than once and the copy would then
    // already be there.
    fs::copy_file(book_pdf(), source / "book.pdf", fs::copy_options::overwrite_existing);
    auto const command = "'" + program.string() + "' --library-index '" + data.string() + "' '" +
                         source.string() + "' >/dev/null 2>&1";
    for (auto _ : state) {
        // Needs no pause: only the seconds from timed_command are reported, and its clock starts
        // after the folder has been emptied.
        fs::remove_all(data);
        fs::create_directories(data);
        double const seconds = timed_command(command);
        if (seconds < 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_Pdf300_LibraryIndex)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// One printed page of 1272 x 1800 pixels, as the reader renders an A4 page for recognition.
PagePicture const& scanned_page() {
    // Renders once and keeps the picture, so both recognition benchmarks work on the same pixels.
    // The proportions are those of the PDF page: 595 x 1800 / 842 is 1271.97, hence 1272 wide.
    static PagePicture const picture = [] {
        auto path = work_folder() / "scan.pdf";
        std::ofstream(path, std::ios::binary) << pdf_of({text_page(1, 40, 12)}, 595, 842);
        auto document = open_pdf(path);
        auto page = render_pdf_page(*document, 0);
        return *page;
    }();
    return picture;
}

fs::path scanned_page_png() {
    static fs::path const path = [] {
        auto const& page = scanned_page();
        PIX* pix = pixCreate(page.width, page.height, 32);
        for (std::uint32_t y = 0; y < page.height; ++y)
            for (std::uint32_t x = 0; x < page.width; ++x) {
                // Samples lie row after row, four to a pixel, with no padding: x = 2, y = 1 at
                // width 1272 starts at (1272 + 2) x 4 = 5096. The fourth sample is not copied into
                // the PNG.
                auto const* p = &page.samples[(std::size_t(y) * page.width + x) * 4];
                pixSetRGBPixel(pix, x, y, p[0], p[1], p[2]);
            }
        auto path = work_folder() / "scan.png";
        pixWrite(path.c_str(), pix, IFF_PNG);
        pixDestroy(&pix);
        return path;
    }();
    return path;
}

void BM_Recognise1272x1800_Reader(benchmark::State& state) {
    auto const& page = scanned_page();
    Picture const picture{page.width, page.height, 4, Picture::Sample::U8, page.samples};
    // Created before the loop, so its setup is not part of the measured time.
    auto recognizer = create_text_recognizer(Options::defaults());
    if (!recognizer) {
        state.SkipWithError(recognizer.error().render().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(recognize_picture(*recognizer, picture));
    state.counters["width"] = page.width;
    state.counters["height"] = page.height;
}
BENCHMARK(BM_Recognise1272x1800_Reader)->Unit(benchmark::kMillisecond)->Iterations(3);

// The program loads its language data on every run; the reader loads it once a document.
void BM_Recognise1272x1800_TesseractCli(benchmark::State& state) {
    // Limits OpenMP to one thread, so the elapsed time is not shortened by spreading the work over
    // cores. The recognised text goes to standard output and is dropped.
    command_benchmark(state, "OMP_THREAD_LIMIT=1 tesseract '" + scanned_page_png().string() +
                                 "' - --dpi 150 -l eng >/dev/null 2>&1");
}
BENCHMARK(BM_Recognise1272x1800_TesseractCli)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// 300 chapters of 100,000 bytes of XHTML each, stored: a 30 MB file that expands to 30 MB.
fs::path large_epub() {
    static fs::path const path = [] {
        auto path = work_folder() / "large.epub";
        int error = 0;
        zip* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        // libzip reads the buffers only in zip_close, and the 0 passed to zip_source_buffer leaves
        // their ownership here, so every entry's bytes must stay in place until then.
        static std::vector<std::string> keep;
        auto add = [&](std::string name, std::string bytes) {
            keep.push_back(std::move(bytes));
            zip_source_t* source =
                zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
            zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
            zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
        };
        // Above the 303 entries added below, so the vector never grows. Growing would move the
        // strings, and a short one may hold its characters inside itself, leaving libzip with a
        // stale pointer.
        keep.reserve(400);
        // EPUB wants this entry first in the archive and uncompressed.
        add("mimetype", "application/epub+zip");
        add("META-INF/container.xml",
            "<container><rootfiles><rootfile "
            "full-path=\"OEBPS/content.opf\"/></rootfiles></container>");
        std::string manifest, spine;
        std::string paragraph =
            "<p>And God said, Let there be light: and there was light. And God saw the light, that "
            "it was good.</p>\n";
        for (int chapter = 1; chapter <= 300; ++chapter) {
            std::string body = "<html><head><title>Chapter</title></head><body><h1>Chapter " +
                               std::to_string(chapter) + "</h1>";
            // Stops at the first length of 100,000 or more, so a chapter overshoots by less than
            // one paragraph before its closing tags.
            while (body.size() < 100000)
                body += paragraph;
            body += "</body></html>";
            std::string const name = "c" + std::to_string(chapter) + ".xhtml";
            add("OEBPS/" + name, body);
            manifest += "<item id=\"c" + std::to_string(chapter) + "\" href=\"" + name + "\"/>";
            spine += "<itemref idref=\"c" + std::to_string(chapter) + "\"/>";
        }
        // Added last, since the manifest and the spine are complete only after the loop.
        add("OEBPS/content.opf",
            "<package><manifest>" + manifest + "</manifest><spine>" + spine + "</spine></package>");
        // The archive is written to disk here.
        zip_close(archive);
        return path;
    }();
    return path;
}

void BM_Epub30MB(benchmark::State& state) {
    auto const path = large_epub();
    for (auto _ : state) {
        // One page is expected for each chapter, so any other count means that the book was not
        // read whole.
        auto pages = read_zip_book(path, "epub");
        if (!pages || pages->size() != 300) {
            state.SkipWithError(pages ? "wrong page count" : pages.error().render().c_str());
            return;
        }
    }
    // The peak resident memory of a fresh process that reads the book once.
    pid_t const child = fork();
    // _exit skips static destructors and the flushing of output buffers, so the child neither runs
    // the program's clean-up nor prints buffered benchmark output a second time.
    if (child == 0) {
        auto pages = read_zip_book(path, "epub");
        _exit(pages ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    // Gives the usage of this child alone, where RUSAGE_CHILDREN would mix in the command-line
    // tools run earlier. ru_maxrss is in kilobytes on Linux.
    wait4(child, &status, 0, &usage);
    state.counters["file_MB"] = fs::file_size(path) / 1e6;
    state.counters["peak_MiB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_Epub30MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The work folder, with its books, caches and data folders, goes when the program ends.
struct RemoveWork {
    // Builds the path anew instead of calling work_folder(): that function's static is created
    // after remove_work and so destroyed before this runs. The error_code form keeps a failed
    // removal from throwing out of a destructor.
    ~RemoveWork() {
        std::error_code error;
        fs::remove_all(fs::temp_directory_path() / ("reader-bench-" + std::to_string(::getpid())),
                       error);
    }
} remove_work;

}  // namespace
