// The indexing pass over real files, with the real program as its reader child.
#include "engine/documents/indexing_pass.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/documents/library_check.h"
#include "engine/documents/options_store.h"
#include "engine/search/search_tokens.h"
#include "tests/skip_outside_ci.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// A real PDF of more than one page from the bibledit-data package. The test that copies it calls
// SKIP_OUTSIDE_CI when it is not installed.
constexpr char const* hebrew_lexicon =
    "/usr/share/bibledit/sources/hebrewlexicon/HebrewLexicon.pdf";

// The pass starts this program as a child process, so the application must be built before these
// tests can run.
ReaderLaunch real_reader() {
    ReaderLaunch launch;
    launch.program = std::string(TAMSEL_BINARY_DIR) + "/app/orvelle-tamsel";
    return launch;
}

// A stand-in reader: a shell command that reads the request, does `action` and answers an
// empty page list.
ReaderLaunch script_reader(std::string const& action) {
    ReaderLaunch launch;
    launch.program = "/bin/sh";
    // The request is read to its end before the action starts, so the parent can finish writing
    // it. The semicolons make the answer independent of how the action ends, and the shell exits
    // with the status of printf. The action is pasted in as shell text, so paths inside it need
    // their own quotes.
    launch.arguments = {"-c", "cat >/dev/null; " + action + "; printf '[]'"};
    return launch;
}

// The source folder and the library's data folder lie side by side under m_root, so a pass over
// the sources does not meet the library's own files.
class IndexingPass : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tamsel-pass-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "source");
        // Expected paths are built from m_source and compared as text with the stored ones, so
        // symbolic links in the temporary folder's path are resolved first.
        m_source = fs::canonical(m_root / "source");
    }
    void TearDown() override { fs::remove_all(m_root); }

    Library open() { return MUST(open_library(m_root / "data")); }

    // Replaces the folders and the priority but keeps the caller's other options, such as files
    // and paused. The ASSERT only leaves this helper: after a failure here the calling test still
    // runs on.
    void use_source(Library& library, Options options = {}) {
        options.folders = {m_source};
        options.priority = "normal";
        auto configured = configure_library(library, std::move(options), false);
        ASSERT_TRUE(configured) << configured.error().render();
    }

    // Keys the documents by path. The map sorts them, which gives a fixed order for comparing
    // lists, and at() throws for a missing document, which fails the test.
    std::map<std::string, DocumentEntry> documents(Library& library) {
        std::map<std::string, DocumentEntry> out;
        for (auto& entry : MUST(list_documents(library)))
            out[entry.path] = entry;
        return out;
    }

    // Takes one step and reads the first column, so the query must yield a row; count(*) does so
    // even when nothing matches.
    std::int64_t count(Library& library, std::string const& sql) {
        auto statement = MUST(library.connection.prepare(sql));
        MUST(statement.step());
        return MUST(statement.int64(0));
    }

    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a pass looks at it.
    void write(fs::path const& path, std::string const& text) { std::ofstream(path) << text; }

    fs::path m_root;
    fs::path m_source;
};

TEST_F(IndexingPass, IndexesRealDocumentsAndLeavesOutWhatIsNoDocument) {
    if (!fs::exists(hebrew_lexicon))
        SKIP_OUTSIDE_CI("bibledit-data is not installed");
    if (std::system("command -v pandoc >/dev/null") != 0)
        SKIP_OUTSIDE_CI("pandoc is not installed");
    fs::create_directories(m_source / "books" / "deeper");
    // The upper-case extension checks that the file kind is recognised whatever its case.
    fs::copy_file(hebrew_lexicon, m_source / "books" / "lexicon.PDF");
    write(m_root / "book.md", "# Ruth\n\nRuth 1:16 says whither thou goest.\n");
    // The Markdown original lies outside the source folder, so that only the EPUB made from it is
    // indexed.
    ASSERT_EQ(std::system(("pandoc " + (m_root / "book.md").string() + " -o " +
                           (m_source / "books" / "deeper" / "ruth.epub").string())
                              .c_str()),
              0);
    // The form feed splits the text into two pages. The references come in three spellings: plain,
    // with a Roman chapter number, and with a comma after the book.
    write(m_source / "notes.txt", "See John 3:16 and Gen. iv. 3-5.\fPage two: Rom, 3-5");
    write(m_source / "README", "Read me first");
    write(m_source / "table.xyz", "x");
    write(m_source / "broken.pdf", "this is no PDF");
    write(m_source / ".partial-0000", "a copy being made");
    // Opening a FIFO for reading waits for a writer, so one that was treated as a document could
    // hang the pass.
    ASSERT_EQ(::mkfifo((m_source / "x.txt").c_str(), 0600), 0);
    // Following this link would list the content of notes.txt a second time.
    fs::create_symlink(m_source / "notes.txt", m_source / "link.txt");

    auto library = open();
    use_source(library);
    auto const checked = check_library_folders(library, real_reader());
    ASSERT_TRUE(checked) << checked.error().render();

    auto const listed = documents(library);
    std::string const source = m_source.string();
    std::vector<std::string> paths;
    for (auto const& [path, entry] : listed)
        paths.push_back(path);
    // Files that cannot be read still get a row, with the reason as their status. The FIFO, the
    // link and the unfinished copy get none. Upper case sorts before lower case, so README comes
    // first.
    EXPECT_EQ(paths,
              (std::vector<std::string>{source + "/README", source + "/books/deeper/ruth.epub",
                                        source + "/books/lexicon.PDF", source + "/broken.pdf",
                                        source + "/notes.txt", source + "/table.xyz"}));
    EXPECT_EQ(listed.at(source + "/README").status, "Ready");
    EXPECT_EQ(listed.at(source + "/books/lexicon.PDF").status, "Ready");
    EXPECT_GT(listed.at(source + "/books/lexicon.PDF").pages, 1u);
    EXPECT_EQ(listed.at(source + "/books/deeper/ruth.epub").status, "Ready");
    EXPECT_EQ(listed.at(source + "/notes.txt").pages, 2u);
    EXPECT_EQ(listed.at(source + "/table.xyz").status,
              "Could not read: Not supported or excluded file kind: xyz");
    // The message is built in two layers: the pass adds the child's exit code in front of what the
    // child itself reported.
    EXPECT_EQ(listed.at(source + "/broken.pdf").status,
              "Could not read: Reader failed (exit code: 1): Could not read: Invalid or "
              "password-protected document");

    // Each of the three alternatives must match one row. "Gen. iv. 3-5" is chapter 4, verses 3 to
    // 5, while "Rom, 3-5" is read as chapter 3, verse 5, and belongs to page 2.
    EXPECT_EQ(count(library,
                    "SELECT count(*) FROM mentions WHERE path LIKE '%notes.txt' AND "
                    "((book='JHN' AND chapter=3 AND first=16 AND last=16 AND page=1) OR "
                    "(book='GEN' AND chapter=4 AND first=3 AND last=5 AND page=1) OR "
                    "(book='ROM' AND chapter=3 AND first=5 AND last=5 AND page=2))"),
              3);
    EXPECT_EQ(count(library,
                    "SELECT count(*) FROM mentions WHERE path LIKE '%ruth.epub' AND "
                    "book='RUT' AND chapter=1 AND first=16"),
              1);
    // "whither" in both forms, and hex-encoded in the page's words.
    EXPECT_EQ(count(library, "SELECT count(*) FROM vocabulary WHERE token='whither'"), 2);
    // The search index stores a word as "x" followed by the hex of its bytes: 77 68 69 74 68 65 72
    // spells "whither". Only the folded column is asked here.
    EXPECT_EQ(
        count(library, "SELECT count(*) FROM words WHERE words MATCH 'folded:x77686974686572'"), 1);
    // The page cache of a stored document is removed, and so is every scratch folder.
    EXPECT_TRUE(fs::is_empty(m_root / "data" / "document-cache"));
    EXPECT_TRUE(fs::is_empty(m_root / "data" / "document-work"));

    // An unchanged document is not read again; a touched one is.
    MUST(
        library.connection.execute("UPDATE documents SET status='kept' WHERE path LIKE '%.txt' "
                                   "OR path LIKE '%README'"));
    // The status "kept" written above is a marker that a new read would overwrite. Moving the time
    // by one second changes the stamp of README while its size stays the same.
    fs::last_write_time(m_source / "README",
                        fs::last_write_time(m_source / "README") + std::chrono::seconds(1));
    ASSERT_TRUE(check_library_folders(library, real_reader()));
    EXPECT_EQ(documents(library).at(source + "/notes.txt").status, "kept");
    EXPECT_EQ(documents(library).at(source + "/README").status, "Ready");

    // A deleted document loses its rows at the end of the next pass; its vocabulary stays.
    fs::remove(m_source / "books" / "deeper" / "ruth.epub");
    ASSERT_TRUE(check_library_folders(library, real_reader()));
    EXPECT_FALSE(documents(library).contains(source + "/books/deeper/ruth.epub"));
    for (auto table : {"pages", "words", "mentions"})
        EXPECT_EQ(count(library, std::string("SELECT count(*) FROM ") + table +
                                     " WHERE path LIKE '%ruth.epub'"),
                  0)
            << table;
    EXPECT_EQ(count(library, "SELECT count(*) FROM vocabulary WHERE token='whither'"), 2);
}

TEST_F(IndexingPass, StoresNothingOfAFileThatChangesOrVanishesWhileRead) {
    write(m_source / "changing.txt", "first");
    auto library = open();
    use_source(library);
    auto const changing = (m_source / "changing.txt").string();
    // Appending makes the file longer, so its stamp differs after the read even if the clock has
    // hardly moved. The result is dropped without a row, not even one for an error.
    ASSERT_TRUE(check_library_folders(library, script_reader("echo more >> '" + changing + "'")));
    EXPECT_TRUE(documents(library).empty());

    // The next pass reads it again and stores it.
    ASSERT_TRUE(check_library_folders(library, script_reader("true")));
    EXPECT_EQ(documents(library).at(changing).status, "Ready");

    write(m_source / "vanishing.txt", "soon gone");
    auto const vanishing = (m_source / "vanishing.txt").string();
    ASSERT_TRUE(check_library_folders(library, script_reader("rm '" + vanishing + "'")));
    auto const listed = documents(library);
    // A file that is gone after the read does get a row with the reason, unlike one that changed.
    EXPECT_EQ(listed.at(vanishing).status,
              "Could not read folder or file: No such file or directory (os error 2)");
    EXPECT_EQ(listed.at(changing).status, "Ready");
}

TEST_F(IndexingPass, RecordsMissingSourcesAndKeepsTheRowsBelowThem) {
    fs::create_directories(m_source / "shelf");
    write(m_source / "shelf" / "a.txt", "a");
    auto library = open();
    Options options;
    // The file is named on its own although it also lies below the library folder, so it is
    // checked in its own right when the folder is gone.
    options.files = {m_source / "shelf" / "a.txt"};
    use_source(library, options);
    ASSERT_TRUE(check_library_folders(library, script_reader("true")));

    // The library folder goes away: its documents stay, and it gets a row of its own; the
    // listed file is missing.
    fs::rename(m_source, m_root / "moved");
    ASSERT_TRUE(check_library_folders(library, script_reader("true")));
    auto const listed = documents(library);
    std::string const source = m_source.string();
    EXPECT_EQ(listed.at(source).status,
              "Could not read folder or file: No such file or directory (os error 2)");
    // The row from the first pass survives the loss of its folder, but its status now tells that
    // the listed file is missing.
    EXPECT_EQ(listed.at(source + "/shelf/a.txt").status,
              "Could not read folder or file: File is missing");
    // The two are the folder and the listed file. This word has no colon, so it cannot equal a
    // stamp formed from size and time.
    EXPECT_EQ(count(library, "SELECT count(*) FROM documents WHERE stamp='unavailable'"), 2);
}

TEST_F(IndexingPass, EndsQuietlyWhenTheOptionsChangeAndDoesNothingWhenPaused) {
    write(m_source / "a.txt", "a");
    write(m_source / "b.txt", "b");
    auto library = open();
    // Sets the priority to "normal", so the "low" written by the reader below is a real change.
    use_source(library);
    if (std::system("command -v sqlite3 >/dev/null") != 0)
        SKIP_OUTSIDE_CI("sqlite3 is not installed");
    // The reader of the first document stores new options, as the library pane would.
    auto const database = (m_root / "data" / "library.sqlite").string();
    auto const changed = check_library_folders(
        library,
        script_reader("sqlite3 '" + database +
                      "' \"UPDATE settings SET value=json_set(value,'$.priority','low')\""));
    // Changed options end the pass as a success, not as an error. Two files were waiting and
    // neither is stored, including the one whose reader had already answered.
    ASSERT_TRUE(changed) << changed.error().render();
    EXPECT_TRUE(documents(library).empty());

    Options paused;
    paused.paused = true;
    use_source(library, paused);
    ASSERT_TRUE(check_library_folders(library, script_reader("true")));
    EXPECT_TRUE(documents(library).empty());
}

// A long document's words and mentions are found apart from its rows; each must still be
// stored with its own page.
TEST_F(IndexingPass, StoresALongDocumentsWordsAndMentionsWithTheirPages) {
    constexpr int page_count = 40;
    std::string filler;
    // Each page gets at least 4 KiB of filler, which brings the 40 pages to more than 160 KiB.
    while (filler.size() < 4096)
        filler += "In the beginning God created the heaven and the earth. ";
    // Gives each page a word of its own made of letters only: page 1 is "markab", page 26 "markba"
    // and page 40 "markbo". Two letters keep the words distinct up to page 675.
    auto const word = [](int page) {
        return "mark" + std::string(1, static_cast<char>('a' + page / 26)) +
               static_cast<char>('a' + page % 26);
    };
    std::string text;
    // The form feed goes between pages only, since one at the start would put an empty page first
    // and shift every number by one. The chapter in "John N:1" equals the page number, so a
    // mention stored with the wrong page is noticed.
    for (int page = 1; page <= page_count; ++page)
        text += (page > 1 ? "\f" : "") + word(page) + " see John " + std::to_string(page) + ":1. " +
                filler;
    write(m_source / "long.txt", text);

    auto library = open();
    use_source(library);
    ASSERT_TRUE(check_library_folders(library, real_reader()));
    EXPECT_EQ(documents(library).at(m_source.string() + "/long.txt").pages, page_count);
    for (int page = 1; page <= page_count; ++page) {
        SCOPED_TRACE(page);
        auto const number = std::to_string(page);
        EXPECT_EQ(count(library, "SELECT count(*) FROM mentions WHERE book='JHN' AND chapter=" +
                                     number + " AND first=1 AND page=" + number),
                  1);
        // Each word must be found in both columns of the index, and on its own page.
        for (auto const form : {"folded", "exact"})
            EXPECT_EQ(
                count(library, std::string("SELECT count(*) FROM words WHERE words MATCH '") +
                                   form + ":" + hex_token(word(page)) + "' AND page=" + number),
                1);
    }
    // The vocabulary holds every marker word twice, once folded and once exact, which makes 2 * 40
    // = 80 rows.
    EXPECT_EQ(count(library, "SELECT count(*) FROM vocabulary WHERE token LIKE 'mark%'"),
              2 * page_count);
}

TEST_F(IndexingPass, FormsStampsFromSizeAndTime) {
    struct Case {
        std::uint64_t size;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        char const* stamp;
    };
    // The unit is the largest that keeps the value at one or more, and trailing zeros are dropped:
    // 1500000 ns becomes "1.5ms". Nanoseconds count forward from the seconds even before 1970, so
    // -6 s and 750000000 ns is -5.25 s. Stored stamps decide whether a document is read again, so
    // a change of this format would make unchanged documents look changed.
    Case const cases[] = {
        {300, 86, 250000000, "300:86.25s"},
        {0, 0, 0, "0:0ns"},
        {1, 1700000000, 0, "1:1700000000s"},
        {1, 0, 1500000, "1:1.5ms"},
        {1, 0, 1500, "1:1.5\u00b5s"},
        {1, 0, 15, "1:15ns"},
        {1, 5, 1, "1:5.000000001s"},
        {1, -6, 750000000, "1:-5.25s"},
        {1, -1, 0, "1:-1s"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(document_stamp(c.size, c.seconds, c.nanoseconds), c.stamp);
}

TEST(LibraryCheck, ReportsEachPassAndSaysWhyTheLibraryCannotOpen) {
    auto const root = fs::temp_directory_path() / ("tamsel-check-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "plain-file") << "x";
    // Looks at the status every 10 ms for at most 500 attempts, about 5 seconds. It returns the
    // last text seen, so a failure shows what the status really was.
    auto wait_for = [](LibraryStatus& status, std::string const& wanted) {
        std::string seen;
        for (int attempt = 0; attempt < 500 && seen != wanted; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seen = MUST(status.with_lock([](std::string& text) { return text; }));
        }
        return seen;
    };
    LibraryCheckTiming const quick{std::chrono::milliseconds(0), std::chrono::milliseconds(20)};
    {
        auto status = std::make_shared<LibraryStatus>();
        // The thread shares ownership of the status. It is declared later and therefore destroyed
        // first, and both are gone before the folder is deleted.
        auto thread = LibraryCheckThread::start(root / "data", status, quick);
        EXPECT_EQ(wait_for(*status, "Library checked"), "Library checked");
    }
    {
        auto status = std::make_shared<LibraryStatus>();
        // A folder cannot be made below a regular file, so opening the library fails with "Not a
        // directory" whatever rights the user has.
        auto thread = LibraryCheckThread::start(root / "plain-file" / "data", status, quick);
        EXPECT_EQ(wait_for(*status, "Could not index library: Not a directory (os error 20)"),
                  "Could not index library: Not a directory (os error 20)");
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace tamsel
