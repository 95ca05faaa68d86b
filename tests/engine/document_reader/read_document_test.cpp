/*
 * Runs read_document from end to end on files written into a temporary folder. The fixture turns a
 * name and some bytes into a Request, with a scratch folder for the progress file and a cache
 * folder for finished PDF pages, and the tests then look at the pages or at the rendered error.
 * The first tests cover the choice of reader and plain text, the middle ones text recognition, and
 * the last two the state kept outside the call: the page cache and the options stored in the
 * library. Some tests run outside programs to make their scans.
 */
#include "engine/document_reader/read_document.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "engine/document_reader/request.h"
#include "engine/document_reader/text_utilities.h"
#include "engine/documents/options_store.h"
#include "reader_fixture.h"

namespace tamsel::document_reader {
namespace {

namespace fs = std::filesystem;
using testing::build_pdf;
using testing::text_pdf;

// Adds to ReaderTest the folders that a reading run expects and short ways to build a request and
// read its results.
class ReadDocument : public testing::ReaderTest {
  protected:
    void SetUp() override {
        // Goes first because the folders below are made under m_root, which the base fixture
        // provides.
        ReaderTest::SetUp();
        fs::create_directories(m_root / "data" / "document-cache");
        fs::create_directories(m_root / "scratch");
    }
    // Options other than recognition keep their defaults, so the language is "eng", which the
    // cache test relies on when it works out the folder name.
    Request request(fs::path const& path, bool recognition = true) const {
        Request request;
        request.path = path.string();
        request.options.recognition = recognition;
        request.scratch = (m_root / "scratch").string();
        request.cache = (m_root / "data" / "document-cache").string();
        return request;
    }
    Result<std::vector<Page>> read(std::string const& name, std::string const& bytes,
                                   bool recognition = true) {
        return read_document(request(write(name, bytes), recognition));
    }
    // Gives an empty string when the file is missing, so a test that needs to tell the two apart
    // checks for the file itself.
    std::string progress() const {
        std::ifstream file(m_root / "scratch" / "progress");
        return std::string((std::istreambuf_iterator<char>(file)), {});
    }
    // Drops the number and the machine_read mark, so whole documents can be compared as lists of
    // strings.
    static std::vector<std::string> texts(std::vector<Page> const& pages) {
        std::vector<std::string> out;
        for (auto const& page : pages)
            out.push_back(page.text);
        return out;
    }
};

TEST_F(ReadDocument, ChoosesTheReaderByName) {
    auto const pdf = text_pdf({{"Hello"}});
    struct Case {
        char const* name;
        std::string bytes;
        char const* result;  // the first page's text, or the error
        bool fails;
    };
    // A name whose stem is readme, in upper or lower case, is read as instructions: its text stays
    // as it is, even for HTML, and PDF, DOCX or a zero byte is refused. The stem must match in
    // full, so readmefirst.txt may hold a zero byte. Other names go by their ending without regard
    // to case, and the error shows it in lower case, beyond ASCII too: É becomes é. A final dot or
    // a leading one, as in .profile, gives no ending to name.
    Case const cases[] = {
        {"README", "plain\n", "plain\n", false},
        {"readme.md", "# Title", "# Title", false},
        {"ReadMe.TXT", "x", "x", false},
        {"README.html", "<p>kept as it is</p>", "<p>kept as it is</p>", false},
        {"README.pdf", pdf, "README instructions must be plain text", true},
        {"readme.docx", "PK\x03\x04rest", "README instructions must be plain text", true},
        {"readme.txt", std::string("a\0b", 3), "README instructions must be plain text", true},
        {"readmefirst.txt", std::string("a\0b", 3), "a\0b", false},
        {"notes.TXT", "notes", "notes", false},
        {"page.HTM", "<p>a</p><p>b</p>", "a\nb", false},
        {"book.Pdf", pdf, "Hello", false},
        {"archive.zip", "x", "Not supported file kind: zip", true},
        {"ARCHIVE.\xC3\x89Z", "x", "Not supported file kind: \xC3\xA9z", true},
        {"notes", "x", "Not supported file kind", true},
        {"notes.", "x", "Not supported file kind", true},
        {".profile", "x", "Not supported file kind", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto pages = read(c.name, c.bytes);
        if (c.fails) {
            ASSERT_FALSE(pages);
            EXPECT_EQ(pages.error().render(), c.result);
        } else {
            ASSERT_TRUE(pages) << pages.error().render();
            // The text of readmefirst.txt has a zero byte in the middle, where strlen would stop
            // after 1; its length of 3 is therefore given by hand.
            EXPECT_EQ(pages->front().text,
                      std::string_view(c.result, c.name == std::string("readmefirst.txt")
                                                     ? 3
                                                     : std::strlen(c.result)));
        }
    }
}

// Opening a FIFO for reading blocks until a writer comes: every kind refuses it first.
TEST_F(ReadDocument, RefusesFifosOfEveryKind) {
    for (char const* name :
         {"pipe.pdf", "pipe.epub", "pipe.docx", "pipe.png", "pipe.mhtml", "pipe.txt", "README"}) {
        SCOPED_TRACE(name);
        auto const path = m_root / name;
        // Nothing ever opens the other end, so a reader that opened the pipe in the ordinary way
        // would hang the test instead of failing it.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        auto pages = read_document(request(path));
        ASSERT_FALSE(pages);
        EXPECT_EQ(pages.error().render(), "Document is not a regular file");
    }
}

TEST_F(ReadDocument, SplitsTextAtFormFeeds) {
    struct Case {
        std::string text;
        std::vector<std::string> pages;
    };
    // A form feed separates pages and does not end one: "a\f" gives a second, empty page, and an
    // empty file still gives one page.
    Case const cases[] = {
        {"a\fb\fc", {"a", "b", "c"}},
        {"a\f", {"a", ""}},
        {"", {""}},
        {"\f\f", {"", "", ""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto pages = read("text.txt", c.text);
        ASSERT_TRUE(pages);
        EXPECT_EQ(texts(*pages), c.pages);
        for (std::size_t index = 0; index < pages->size(); ++index) {
            // Page numbers start at 1, unlike the indexes of the list.
            EXPECT_EQ((*pages)[index].number, index + 1);
            EXPECT_FALSE((*pages)[index].machine_read);
        }
    }
}

// windows-1252 text grows in UTF-8: 12 MiB of curly quotes are 36 MiB of text.
TEST_F(ReadDocument, LimitsTheExtractedText) {
    // The byte 0x93 alone is not UTF-8; as windows-1252 it is a curly quote of three bytes. The
    // limit therefore has to be applied to the converted text, not to the size of the file.
    auto pages = read("quotes.txt", std::string(12 * 1024 * 1024, '\x93'));
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().render(), "Extracted text exceeds the reading limit");
}

TEST_F(ReadDocument, RecognisesPictures) {
    auto const pdf = write("scan.pdf", text_pdf({{"The Lord is my shepherd"}}));
    ASSERT_TRUE(testing::run("pdftoppm -r 150 -png -singlefile '" + pdf.string() + "' '" +
                             (m_root / "scan").string() + "'"));
    auto pages = read_document(request(m_root / "scan.png"));
    ASSERT_TRUE(pages) << pages.error().render();
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_TRUE((*pages)[0].machine_read);
    // A part of the line is enough, as recognition need not return the exact characters or
    // spacing.
    EXPECT_NE((*pages)[0].text.find("Lord is my shepherd"), std::string::npos) << (*pages)[0].text;

    // A picture has no text of its own to fall back on, so with recognition off it is an error and
    // not an empty page.
    auto refused = read_document(request(m_root / "scan.png", false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(), "Text recognition is turned off for page pictures");
}

// A page of `line` with a small picture drawn beside it.
std::string page_with_picture(std::string const& line) {
    // The matrix before Do draws the picture 10 points wide and high near the lower left corner,
    // away from the text at height 720.
    std::string const content =
        "BT /F1 12 Tf 72 720 Td (" + line + ") Tj ET q 10 0 0 10 20 20 cm /Im Do Q";
    // References such as 4 0 R go by position in this list, the first object being 1, so adding or
    // moving an entry means renumbering them. The content length is worked out because it changes
    // with the line.
    return build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
        "/XObject << /Im 6 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 "
        "/Length 1 >>\nstream\n\x80\nendstream",
    });
}

TEST_F(ReadDocument, RecognisesShortPdfPagesWithPictures) {
    // The two lengths sit on either side of the limit: a page with a picture and 79 characters is
    // recognised, one with 80 keeps its own text.
    std::string const short_line(79, 'a');
    std::string const long_line(80, 'a');
    struct Case {
        char const* name;
        std::string line;
        bool recognition;
        bool machine_read;
    };
    // With recognition off the short page is still returned with the text it has; it does not
    // become an error as a blank page does.
    Case const cases[] = {
        {"79 on", short_line, true, true},
        {"79 off", short_line, false, false},
        {"80 on", long_line, true, false},
        {"80 off", long_line, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto pages = read(std::string(c.name) + ".pdf", page_with_picture(c.line), c.recognition);
        ASSERT_TRUE(pages) << pages.error().render();
        ASSERT_EQ(pages->size(), 1u);
        EXPECT_EQ((*pages)[0].machine_read, c.machine_read);
        // Recognised text is left unchecked, since a row of 79 equal letters may not come back
        // exactly.
        if (!c.machine_read) {
            EXPECT_EQ((*pages)[0].text, c.line);
        }
    }
    // Spaces do not count as text, so this page needs recognition even though it holds no picture.
    auto blank = read("blank.pdf", text_pdf({{"   "}}), false);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().render(), "Text recognition is turned off for page pictures");
}

// A page printed, scanned to a picture, and put into a PDF as the only thing on its page.
TEST_F(ReadDocument, RecognisesAScannedPdf) {
    if (!testing::have_program("mutool") || !testing::have_program("pdftoppm"))
        GTEST_SKIP() << "mupdf-tools and poppler-utils are needed";
    auto const printed = write("printed.pdf", text_pdf({{"Blessed is the man that walketh not"}}));
    ASSERT_TRUE(testing::run("pdftoppm -r 150 -png -singlefile '" + printed.string() + "' '" +
                             (m_root / "scan").string() + "'"));
    // An image is drawn in a unit square, so this matrix stretches it over the whole page of 612
    // by 792 points.
    write("page.txt", "%%MediaBox 0 0 612 792\n%%Image Im0 " + (m_root / "scan.png").string() +
                          "\nq 612 0 0 792 0 0 cm /Im0 Do Q\n");
    ASSERT_TRUE(
        testing::run("cd '" + m_root.string() + "' && mutool create -o scanned.pdf page.txt"));
    auto pages = read_document(request(m_root / "scanned.pdf"));
    ASSERT_TRUE(pages) << pages.error().render();
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_TRUE((*pages)[0].machine_read);
    EXPECT_NE((*pages)[0].text.find("walketh not"), std::string::npos) << (*pages)[0].text;
}

TEST_F(ReadDocument, ResumesAPdfFromItsPageCache) {
    // Page 6 holds only spaces: with recognition off the first read stops there, after five
    // pages. The same bytes with text in their place, and the old time, resume at page 6.
    std::vector<std::vector<std::string>> pages;
    for (int page = 1; page <= 8; ++page)
        pages.push_back({page == 6 ? std::string("      ") : "Page " + std::to_string(page)});
    auto const path = write("long.pdf", text_pdf(pages));
    // The local variable hides the method of the same name, hence this->.
    auto const request = this->request(path, false);
    auto first = read_document(request);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().render(), "Text recognition is turned off for page pictures");
    // Progress holds the index of the last finished page counted from 0: five pages done gives 4,
    // and all eight give 7 further down.
    EXPECT_EQ(progress(), "4");

    // Taken before the file is rewritten, because the old time has to be put back for the cache to
    // match.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string bytes = text_pdf(pages);
    auto const at = bytes.find("(      )");
    ASSERT_NE(at, std::string::npos);
    // Both strings are 8 bytes long, so the file size, which is part of the cache key, and the
    // offsets inside the PDF stay the same.
    bytes.replace(at, 8, "(Page 6)");
    // The temporary stream is closed at the end of this statement, before the time is set; a later
    // write would change the time again.
    std::ofstream(path, std::ios::binary) << bytes;
    timespec const times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    // Rebuilds the folder name from the same parts the reader uses: path, size, time, recognition
    // and languages. The time is counted in steps of 100 nanoseconds with a fixed offset in
    // seconds, so 500 nanoseconds add 5.
    auto const folder = page_cache_folder(
        request.cache, request.path, bytes.size(),
        (before.st_mtim.tv_sec + 11644473600ull) * 10000000ull + before.st_mtim.tv_nsec / 100,
        false, "eng");
    ASSERT_TRUE(fs::exists(folder / "5.json"));
    EXPECT_FALSE(fs::exists(folder / "6.json"));
    // The planted text differs from the document, so finding it in the second read proves that
    // page 2 came from the cache.
    std::ofstream(folder / "2.json")
        << R"({"number":2,"text":"from the cache","machine_read":false})";

    auto second = read_document(request);
    ASSERT_TRUE(second) << second.error().render();
    EXPECT_EQ(texts(*second),
              (std::vector<std::string>{"Page 1", "from the cache", "Page 3", "Page 4", "Page 5",
                                        "Page 6", "Page 7", "Page 8"}));
    EXPECT_EQ(progress(), "7");
    EXPECT_TRUE(fs::exists(folder / "8.json"));
    // A finished page leaves no .new file behind under its own number.
    EXPECT_FALSE(fs::exists(folder / "8.new"));

    // A page file torn by a crash (the cache is not synced) or damaged is read again from
    // the document and written anew.
    std::ofstream(folder / "3.json") << "{\"number\":3,";
    // Opening the stream empties the file, a second kind of damage beside the cut-off JSON of page
    // 3.
    std::ofstream(folder / "4.json");
    auto damaged = read_document(request);
    ASSERT_TRUE(damaged) << damaged.error().render();
    EXPECT_EQ((*damaged)[2].text, "Page 3");
    EXPECT_EQ((*damaged)[3].text, "Page 4");
    EXPECT_EQ(read_page_record(*read_bounded_file(folder / "3.json"))->text, "Page 3");

    // A new time is a new version of the file, read afresh into a folder of its own.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
    auto touched = read_document(request);
    ASSERT_TRUE(touched) << touched.error().render();
    // The planted text of page 2 is gone, which shows that the old folder was not used.
    EXPECT_EQ((*touched)[1].text, "Page 2");
    // Two folders: the one for the old time is kept beside the new one.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()),
              2);
}

TEST_F(ReadDocument, StopsWhenTheStoredOptionsChange) {
    auto const path = write("three.pdf", text_pdf({{"a"}, {"b"}, {"c"}}));
    auto request = this->request(path);
    request.options.folders = {m_root / "books"};
    fs::create_directories(m_root / "books");
    auto library = open_library(m_root / "data");
    ASSERT_TRUE(library);

    Options stored = request.options;
    // Joining an empty name adds a closing slash. Paths compare by components, so this must not
    // count as a change of settings.
    stored.folders = {m_root / "books" / ""};  // the same folder, written another way
    auto text = stored.to_json();
    // The JSON sits between single quotes in the SQL, which works as long as no path contains one.
    ASSERT_TRUE(library->connection.execute("INSERT INTO settings VALUES(1,'" + *text + "')"));
    auto same = read_document(request);
    ASSERT_TRUE(same) << same.error().render();
    EXPECT_EQ(texts(*same), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(progress(), "2");

    stored.paused = true;
    ASSERT_TRUE(library->connection.execute("UPDATE settings SET value='" +
                                            stored.to_json().value() + "'"));
    // Removes what the successful read left, so that the missing file afterwards shows the second
    // read finished no page.
    fs::remove(m_root / "scratch" / "progress");
    auto changed = read_document(request);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().render(),
              "Indexing settings changed; reading paused at the last completed page");
    EXPECT_FALSE(fs::exists(m_root / "scratch" / "progress"));
}

}  // namespace
}  // namespace tamsel::document_reader
