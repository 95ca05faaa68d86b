// Importing whole Bibles: the World English Bible USFM folder, the same Bible as one OSIS
// file and as one Zefania XML file, the KJV as an e-Sword file, and the KJV OSIS file with Strong's
// numbers and morphology on every word that Debian's bibledit-data installs, each read and then
// written as a module file. The peak resident size of the process is reported after the runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/import/import_source.h"
#include "engine/library/module_writer.h"
#include "engine/markup/markup_to_text.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/books.h"

namespace tamsel::bench {
namespace {

std::filesystem::path const web_folder = "/usr/share/bibledit/demo";
std::filesystem::path const kjv_osis = "/usr/share/bibledit/sources/kjv.xml";

// This is a high-water mark for the whole process and never falls. A benchmark therefore also
// reports peaks reached by those run before it, and by the building of its own source file.
double peak_resident_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// The benchmark's argument chooses between reading alone and reading plus writing, so the
// difference between the two rows is the cost of write_module. A source that does not exist is
// reported as skipped, before any folder is named or timing starts.
void import_source(benchmark::State& state, std::filesystem::path const& source) {
    if (!std::filesystem::exists(source)) {
        state.SkipWithError("bibledit-data is not installed (scripts/setup installs it)");
        return;
    }
    bool const write = state.range(0) != 0;
    // The random suffix keeps runs apart. Nothing is created here, so in a reading-only run the
    // path may never come to exist.
    auto const root = std::filesystem::temp_directory_path() /
                      ("tamsel-import-bench-" + std::to_string(std::random_device()()));
    std::size_t verses = 0;
    for (auto _ : state) {
        auto content = import::read_import_source(source, "bench", false);
        if (!content) {
            // SkipWithError only records the failure and does not leave the loop, so the break is
            // needed. It also lets control reach the cleanup below, which a return would miss.
            state.SkipWithError(content.error().render().c_str());
            break;
        }
        verses = content->verses.size();
        if (write) {
            auto written = write_module(root, *content);
            if (!written) {
                state.SkipWithError(written.error().render().c_str());
                break;
            }
        }
    }
    state.counters["verses"] = static_cast<double>(verses);
    state.counters["peak_MB"] = peak_resident_megabytes();
    // Runs after a failed iteration too, and removing a path that was never created is not an
    // error.
    std::filesystem::remove_all(root);
}

// The WEB written out as an OSIS document of milestone verses in paragraphs, with its
// headings as titles and its notes, so that both formats are timed on the same Bible.
std::filesystem::path const& web_as_osis() {
    // The conversion runs once per process, on the first call, and later calls get the same path.
    // If the WEB cannot be read, the path is returned with nothing written to it.
    static std::filesystem::path const path = [] {
        auto const file = std::filesystem::temp_directory_path() / "tamsel-bench-web.osis.xml";
        auto const content = import::read_import_source(web_folder, "web", false);
        if (!content)
            return file;
        std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osis "
            "xmlns=\"http://www.bibletechnologies.net/2003/OSIS/namespace\"><osisText "
            "osisIDWork=\"WEB\" refSystem=\"Bible.KJV\" xml:lang=\"en\"><header><work "
            "osisWork=\"WEB\"><title>World English Bible</title></work></header>\n";
        std::string book;
        bool paragraph_open = false;
        for (auto const& verse : content->verses) {
            // The open paragraph must be closed before its book's div to keep the XML nested.
            // Clearing paragraph_open then makes the new book's first verse open a paragraph of
            // its own, even when that verse is not marked as starting one. The empty initial book
            // means no div is closed before the first.
            if (verse.reference.book != book) {
                if (paragraph_open)
                    text += "</p>";
                if (!book.empty())
                    text += "</div>\n";
                book = verse.reference.book;
                text += "<div type=\"book\" osisID=\"" + book + "\">";
                paragraph_open = false;
            }
            for (auto const& heading : verse.headings)
                text +=
                    "<title>" + escape_markup(markup_to_text(heading).value_or("")) + "</title>";
            if (verse.paragraph || !paragraph_open) {
                if (paragraph_open)
                    text += "</p>";
                text += "<p>";
                paragraph_open = true;
            }
            // With book Gen, chapter 3 and verse 5 the id is Gen.3.5. The start and end milestones
            // are separate empty elements, paired only by carrying this same id in sID and eID.
            auto const id = book + "." + std::to_string(verse.reference.chapter) + "." +
                            std::to_string(verse.reference.verse);
            text += "<verse sID=\"" + id + "\" osisID=\"" + id + "\"/>";
            // Stored markup is reduced to plain text and escaped again, because the XML is put
            // together by hand. A verse whose markup cannot be converted keeps its milestones with
            // empty text between them.
            text += escape_markup(markup_to_text(verse.markup).value_or(""));
            for (auto const& note : verse.notes)
                text += "<note n=\"" + escape_markup(note.marker) + "\">" +
                        escape_markup(markup_to_text(note.markup).value_or("")) + "</note>";
            text += "<verse eID=\"" + id + "\"/>\n";
        }
        // Paragraphs and divs are closed only when the next one begins, so after the last verse
        // one of each is still open.
        text += "</p></div></osisText></osis>\n";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anyone is given the path to read.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }();
    return path;
}

// The WEB as one Zefania XML file: books by number, verses with their notes, headings as
// captions.
std::filesystem::path const& web_as_zefania() {
    static std::filesystem::path const path = [] {
        auto const file = std::filesystem::temp_directory_path() / "tamsel-bench-web.zefania.xml";
        auto const content = import::read_import_source(web_folder, "web", false);
        if (!content)
            return file;
        std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XMLBIBLE "
            "biblename=\"World English Bible\"><INFORMATION><title>World English "
            "Bible</title><language>en</language></INFORMATION>\n";
        std::string book;
        std::uint32_t chapter = 0;
        for (auto const& verse : content->verses) {
            // Positions count from 0 and bnumber from 1: position 0 is written as 1 and 65 as 66,
            // while 66 and above are left out. If the WEB folder has such books, this file's verse
            // count is lower than that of the OSIS one.
            auto const position = book_position(verse.reference.book);
            if (!position || *position >= 66)
                continue;  // numbers for the canonical books only
            if (verse.reference.book != book) {
                if (!book.empty())
                    text += "</CHAPTER></BIBLEBOOK>\n";
                book = verse.reference.book;
                // Chapter 0 means that no chapter is open. Without the reset, a one-chapter book
                // followed by chapter 1 of the next would look like the same chapter, and no
                // CHAPTER would be opened. It also stops the check below from closing a chapter
                // that the book change has already closed.
                chapter = 0;
                text += "<BIBLEBOOK bnumber=\"" + std::to_string(*position + 1) + "\">";
            }
            if (verse.reference.chapter != chapter) {
                if (chapter != 0)
                    text += "</CHAPTER>";
                chapter = verse.reference.chapter;
                text += "<CHAPTER cnumber=\"" + std::to_string(chapter) + "\">";
            }
            for (auto const& heading : verse.headings)
                text += "<CAPTION>" + escape_markup(markup_to_text(heading).value_or("")) +
                        "</CAPTION>";
            text += "<VERS vnumber=\"" + std::to_string(verse.reference.verse) + "\">" +
                    escape_markup(markup_to_text(verse.markup).value_or(""));
            // Notes go inside the verse element, after its text. Unlike the OSIS version, their
            // markers are not written.
            for (auto const& note : verse.notes)
                text +=
                    "<NOTE>" + escape_markup(markup_to_text(note.markup).value_or("")) + "</NOTE>";
            text += "</VERS>\n";
        }
        text += "</CHAPTER></BIBLEBOOK></XMLBIBLE>\n";
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }();
    return path;
}

// The KJV as an e-Sword Bible: one row per verse in the Bible table, the verse's plain text
// wrapped as rich text, the way e-Sword files store it.
std::filesystem::path const& kjv_as_esword() {
    static std::filesystem::path const path = [] {
        auto const file = std::filesystem::temp_directory_path() / "tamsel-bench-kjv.bblx";
        // sqlite3_open would open a database left by an earlier run, and CREATE TABLE would then
        // fail on the tables already in it.
        std::filesystem::remove(file);
        auto const content = import::read_import_source(kjv_osis, "kjv", false);
        if (!content)
            return file;
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // The closing BEGIN opens a transaction that stays open across all the inserts until the
        // COMMIT below. Without it SQLite would commit every verse separately, which is far
        // slower.
        sqlite3_exec(db,
                     "CREATE TABLE Details(Description TEXT, Abbreviation TEXT, Comments TEXT,"
                     " Version INT); INSERT INTO Details VALUES('King James Version','KJV',"
                     "'{\\rtf1 Public domain}',1); CREATE TABLE Bible(Book INT, Chapter INT,"
                     " Verse INT, Scripture TEXT); BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Bible VALUES(?,?,?,?)", -1, &insert, nullptr);
        for (auto const& verse : content->verses) {
            auto const position = book_position(verse.reference.book);
            // A verse reading Jesus wept. is stored as {\rtf1 Jesus wept.}, so the importer has
            // rich text to take apart for every row.
            std::string const text = "{\\rtf1 " + markup_to_text(verse.markup).value_or("") + "}";
            sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(*position + 1));
            sqlite3_bind_int64(insert, 2, verse.reference.chapter);
            sqlite3_bind_int64(insert, 3, verse.reference.verse);
            // SQLITE_TRANSIENT makes SQLite take its own copy, as the binding outlasts the string,
            // which ends with this turn of the loop.
            sqlite3_bind_text(insert, 4, text.c_str(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // A stepped statement must be reset before new values can be bound. Reset keeps the
            // old bindings, but all four are replaced on the next turn.
            sqlite3_reset(insert);
        }
        // Finalizing comes before closing, since sqlite3_close refuses to close a connection that
        // still has a prepared statement.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return file;
    }();
    return path;
}

void web_usfm_folder(benchmark::State& state) {
    import_source(state, web_folder);
}
void kjv_osis_file(benchmark::State& state) {
    import_source(state, kjv_osis);
}

// The file is built while the argument is evaluated, before import_source starts its timed loop,
// so the conversion is not in the time.
void web_osis_file(benchmark::State& state) {
    import_source(state, web_as_osis());
}

void web_zefania_file(benchmark::State& state) {
    import_source(state, web_as_zefania());
}

// Building the database reads the whole KJV OSIS file first. That stays out of the timing, but its
// memory can show in peak_MB.
void kjv_esword_file(benchmark::State& state) {
    import_source(state, kjv_as_esword());
}

// Argument 0: reading only; 1: reading and writing the module file.
BENCHMARK(web_usfm_folder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(web_osis_file)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(web_zefania_file)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(kjv_esword_file)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(kjv_osis_file)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tamsel::bench
