/*
 * Writes real odt and docx files into scratch folders and checks them from the outside. The unzip
 * tool lists and extracts their entries, which are compared with exact expected names, order,
 * times and markup, so a deliberate change in the generated XML needs the same change in the
 * strings here. The body helpers cut out the part that depends on the document, leaving the fixed
 * frame aside. A last parameterized test has LibreOffice convert both formats to PDF and compares
 * the text and fonts found there with the source document.
 */
#include "engine/output/office_output.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "base/text.h"

#include "engine/output/output_fonts.h"
#include "engine/output/write_document.h"
#include "tests/engine/output/output_fixture.h"

namespace tamsel::output {
namespace {

namespace fs = std::filesystem;
using testing::run_command;
using testing::shell_quoted;
constexpr auto written = testing::written_document;

// One line of `unzip -Z -T` per entry: method ("stor", "defN"), time and name.
struct ZipEntry {
    std::string method;
    std::string time;
    std::string name;
    // Lets whole listings be compared with one EXPECT_EQ, order included.
    bool operator==(ZipEntry const&) const = default;
    // GoogleTest finds this by argument lookup and uses it in failure messages; without it an
    // entry would be printed as raw bytes.
    friend void PrintTo(ZipEntry const& entry, std::ostream* out) {
        *out << entry.method << " " << entry.time << " " << entry.name;
    }
};

std::vector<ZipEntry> zip_entries(fs::path const& file) {
    std::vector<ZipEntry> entries;
    std::istringstream listing(run_command("unzip -Z -T " + shell_quoted(file)));
    std::string line;
    while (std::getline(listing, line)) {
        // -rw-r--r--  2.0 unx       39 b- stor 19800101.000000 mimetype
        std::istringstream fields(line);
        std::string permissions, version, system, size, type, method, time, name;
        // Lines with fewer than seven fields cannot describe an entry and are passed over.
        if (!(fields >> permissions >> version >> system >> size >> type >> method >> time))
            continue;
        // A summary line can have enough words to get this far, such as one starting with "Zip
        // file size:". Its first word is not ten characters long, as "-rw-r--r--" is, so it is
        // dropped here.
        if (permissions.size() != 10)
            continue;
        // The rest of the line is taken as the name, after the blanks before it, so a name
        // containing spaces stays whole.
        std::getline(fields >> std::ws, name);
        entries.push_back({method, time, name});
    }
    return entries;
}

std::string entry_bytes(fs::path const& file, std::string const& name) {
    // unzip takes names as patterns; "[[]" is a literal bracket.
    std::string pattern;
    // "[Content_Types].xml" becomes "[[]Content_Types].xml". The closing bracket needs no escape
    // once the opening one is literal. Other pattern characters, such as * and ?, are passed on
    // unchanged, so names given here must not contain them.
    for (char c : name)
        pattern += c == '[' ? std::string("[[]") : std::string(1, c);
    return run_command("unzip -p " + shell_quoted(file) + " " + shell_quoted(pattern));
}

TEST(Odt, EntriesComeInOrderStoredMimetypeFirstAtTheEarliestTime) {
    testing::ScratchFolder folder;
    auto file = written(folder, testing::mixed_script_document(), "odt");
    // OpenDocument readers recognise the file type from an uncompressed mimetype entry at the very
    // start, which is why that entry alone is "stor" and comes first. 1980-01-01 is the earliest
    // date a ZIP entry can carry; a fixed time keeps the output independent of the clock.
    std::vector<ZipEntry> const expected{
        {"stor", "19800101.000000", "mimetype"},
        {"defN", "19800101.000000", "Fonts/font0.ttf"},
        {"defN", "19800101.000000", "Fonts/font1.ttf"},
        {"defN", "19800101.000000", "Fonts/font2.ttf"},
        {"defN", "19800101.000000", "content.xml"},
        {"defN", "19800101.000000", "styles.xml"},
        {"defN", "19800101.000000", "META-INF/manifest.xml"},
    };
    EXPECT_EQ(zip_entries(file), expected);
    // The mimetype lies uncompressed right after the first local header (30 bytes + name).
    auto bytes = testing::read_file_bytes(file);
    // The name takes 8 bytes, from 30 to 38, and the 39 bytes of the media type follow at once. An
    // extra field in the header would push the content further back and fail the second check.
    EXPECT_EQ(bytes.substr(30, 8), "mimetype");
    EXPECT_EQ(bytes.substr(38, 39), "application/vnd.oasis.opendocument.text");
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(entry_bytes(file, "Fonts/font" + std::to_string(index) + ".ttf"),
                  output_fonts()[index].bytes);
    // The manifest names neither the mimetype entry nor itself, and puts the two XML files before
    // the fonts although the archive stores the fonts first.
    EXPECT_EQ(entry_bytes(file, "META-INF/manifest.xml"),
              "<manifest:manifest "
              "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
              "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
              "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
              "<manifest:file-entry manifest:full-path=\"content.xml\" "
              "manifest:media-type=\"text/xml\"/><manifest:file-entry "
              "manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
              "<manifest:file-entry manifest:full-path=\"Fonts/font0.ttf\" "
              "manifest:media-type=\"application/x-font-ttf\"/><manifest:file-entry "
              "manifest:full-path=\"Fonts/font1.ttf\" "
              "manifest:media-type=\"application/x-font-ttf\"/><manifest:file-entry "
              "manifest:full-path=\"Fonts/font2.ttf\" "
              "manifest:media-type=\"application/x-font-ttf\"/></manifest:manifest>");
    // The same document gives the same bytes.
    EXPECT_EQ(*write_document(testing::mixed_script_document(), "odt"), bytes);
}

// Returns what lies between the opening and closing office:text tags of content.xml, title
// paragraph included. Both tags must appear there exactly as spelled here.
std::string odt_body(Document const& document) {
    testing::ScratchFolder folder;
    auto content = entry_bytes(written(folder, document, "odt"), "content.xml");
    std::string const start = "<office:body><office:text>";
    auto from = content.find(start) + start.size();
    return content.substr(from, content.find("</office:text>") - from);
}

TEST(Odt, ParagraphStylesSpansAndTables) {
    // Each case shares the title "T", so its paragraph is put in front of the expected body once,
    // in the loop below.
    std::string const title =
        "<text:p text:style-name=\"L\"><text:span text:style-name=\"R0\">"
        "T</text:span></text:p>";
    struct Case {
        char const* name;
        std::vector<std::vector<std::string>> rows;
        std::string body;
    };
    // The paragraph style follows the line and the span style follows the characters: the Arabic
    // line gets H like a Hebrew one, yet its letter stays in R0. Spaces go to R0 as well, so the
    // one after the Hebrew word joins the digit's span. A row with a single cell becomes plain
    // paragraphs, one per line, while a row with more cells becomes a table named after its index
    // from zero, hence Row2 for the third row.
    Case const cases[] = {
        {"one space, two spaces and a tab",
         {{"a b  c\td"}},
         "<text:p text:style-name=\"L\"><text:span text:style-name=\"R0\">a<text:s/>b<text:s/>"
         "<text:s/>c<text:tab/>d</text:span></text:p>"},
        {"Hebrew line",
         {{"\u05D0\u05D1 1"}},
         "<text:p text:style-name=\"H\"><text:span text:style-name=\"R1\">\u05D0\u05D1</text:span>"
         "<text:span text:style-name=\"R0\"><text:s/>1</text:span></text:p>"},
        {"Syriac line",
         {{"\u0712"}},
         "<text:p text:style-name=\"S\"><text:span text:style-name=\"R2\">\u0712</text:span>"
         "</text:p>"},
        {"Arabic line",
         {{"\u0627"}},
         "<text:p text:style-name=\"H\"><text:span text:style-name=\"R0\">\u0627</text:span>"
         "</text:p>"},
        {"Latin line with a Syriac word, and a final empty line",
         {{"a \u0712&\n"}},
         "<text:p text:style-name=\"L\"><text:span text:style-name=\"R0\">a<text:s/></text:span>"
         "<text:span text:style-name=\"R2\">\u0712</text:span><text:span "
         "text:style-name=\"R0\">&amp;</text:span></text:p><text:p "
         "text:style-name=\"L\"></text:p>"},
        {"a two-cell row after two single-cell rows is Row2",
         {{"x"}, {"y"}, {"p", "q\nr"}},
         "<text:p text:style-name=\"L\"><text:span text:style-name=\"R0\">x</text:span></text:p>"
         "<text:p text:style-name=\"L\"><text:span text:style-name=\"R0\">y</text:span></text:p>"
         "<table:table table:name=\"Row2\"><table:table-column "
         "table:number-columns-repeated=\"2\"/><table:table-row><table:table-cell "
         "office:value-type=\"string\"><text:p text:style-name=\"L\"><text:span "
         "text:style-name=\"R0\">p</text:span></text:p></table:table-cell><table:table-cell "
         "office:value-type=\"string\"><text:p text:style-name=\"L\"><text:span "
         "text:style-name=\"R0\">q</text:span></text:p><text:p text:style-name=\"L\"><text:span "
         "text:style-name=\"R0\">r</text:span></text:p></table:table-cell></table:table-row>"
         "</table:table>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(odt_body({.title = "T", .rows = c.rows}), title + c.body);
    }
    // The title stays one paragraph whatever it holds.
    EXPECT_EQ(odt_body({.title = "a\nb", .rows = {{""}}}),
              "<text:p text:style-name=\"L\"><text:span text:style-name=\"R0\">a\nb</text:span>"
              "</text:p><text:p text:style-name=\"L\"></text:p>");
}

TEST(Docx, EntriesComeInOrderAllDeflatedAtTheEarliestTime) {
    testing::ScratchFolder folder;
    auto file = written(folder, testing::mixed_script_document(), "docx");
    std::vector<ZipEntry> expected;
    // Unlike the odt file, nothing is stored uncompressed here, so the entries differ in name
    // alone.
    for (auto name : {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                      "word/fonts/font0.odttf", "word/fonts/font1.odttf", "word/fonts/font2.odttf",
                      "word/fontTable.xml", "word/_rels/fontTable.xml.rels", "word/document.xml"})
        expected.push_back({"defN", "19800101.000000", name});
    EXPECT_EQ(zip_entries(file), expected);
    EXPECT_EQ(entry_bytes(file, "[Content_Types].xml").size(), 631u);
    // The three fonts share one fontKey and differ in their relationship ids, f0 to f2. That
    // shared key is why the next test can restore each of them with the same 16 bytes.
    EXPECT_EQ(entry_bytes(file, "word/fontTable.xml"),
              "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<w:font w:name=\"Noto Sans\"><w:embedRegular r:id=\"f0\" "
              "w:fontKey=\"{5E3A9C71-2B84-4D06-9F1E-7C2A5B8D3E40}\"/></w:font>"
              "<w:font w:name=\"Noto Sans Hebrew\"><w:embedRegular r:id=\"f1\" "
              "w:fontKey=\"{5E3A9C71-2B84-4D06-9F1E-7C2A5B8D3E40}\"/></w:font>"
              "<w:font w:name=\"Noto Sans Syriac\"><w:embedRegular r:id=\"f2\" "
              "w:fontKey=\"{5E3A9C71-2B84-4D06-9F1E-7C2A5B8D3E40}\"/></w:font></w:fonts>");
}

TEST(Docx, UndoingTheFontObfuscationGivesTheEmbeddedFonts) {
    testing::ScratchFolder folder;
    auto file = written(folder, testing::mixed_script_document(), "docx");
    // The key's 32 digits as bytes, read back to front, worked out here by hand.
    unsigned char const key[16] = {0x40, 0x3E, 0x8D, 0x5B, 0x2A, 0x7C, 0x1E, 0x9F,
                                   0x06, 0x4D, 0x84, 0x2B, 0x71, 0x9C, 0x3A, 0x5E};
    // The 16 key bytes come from the fontKey with its pairs of digits reversed: the final pair 40
    // is the first byte and the leading pair 5E the last.
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        auto font = entry_bytes(file, "word/fonts/font" + std::to_string(index) + ".odttf");
        auto const& original = output_fonts()[index].bytes;
        // The sizes must agree before going on, since the steps below index and cut both strings
        // at the same places.
        ASSERT_EQ(font.size(), original.size());
        // The first 32 bytes have to be changed in the file and the rest left as it was, so the
        // masking covers exactly the start of the font.
        EXPECT_NE(font.substr(0, 32), original.substr(0, 32));
        EXPECT_EQ(font.substr(32), original.substr(32));
        // XOR undoes itself, so applying the key again gives back the original bytes. The key is
        // used twice over: byte 16 meets key[0] again, and byte 31 meets key[15].
        for (std::size_t at = 0; at < 32; ++at)
            font[at] = static_cast<char>(static_cast<unsigned char>(font[at]) ^ key[at % 16]);
        EXPECT_EQ(font, original);
    }
}

// Cuts document.xml from the start of the body to the section properties, which hold the page
// setup and do not vary with the text.
std::string docx_body(Document const& document) {
    testing::ScratchFolder folder;
    auto main = entry_bytes(written(folder, document, "docx"), "word/document.xml");
    std::string const start = "<w:body>";
    auto from = main.find(start) + start.size();
    return main.substr(from, main.find("<w:sectPr>") - from);
}

// Builds the expected markup of one run. The text goes in as given, so a caller has to pass it
// already escaped, as with "&lt;". The size 22 counts half points, which makes 11 pt; w:cs and
// w:szCs repeat face and size for complex scripts such as Hebrew and Syriac.
std::string docx_run(std::string_view family, std::string_view text, bool rtl = false) {
    std::string f(family);
    return "<w:r><w:rPr><w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\" w:cs=\"" + f +
           "\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>" + (rtl ? "<w:rtl/>" : "") +
           "</w:rPr><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}

TEST(Docx, ParagraphsRunsAndTables) {
    // The direction is written out for left-to-right paragraphs too, not left to a default.
    auto ltr = [](std::string runs) {
        return "<w:p><w:pPr><w:bidi w:val=\"false\"/></w:pPr>" + runs + "</w:p>";
    };
    auto rtl = [](std::string runs) {
        return "<w:p><w:pPr><w:bidi w:val=\"true\"/></w:pPr>" + runs + "</w:p>";
    };
    std::string const title = ltr(docx_run("Noto Sans", "T"));
    // The line starts with Hebrew, so the paragraph is right-to-left. It splits into three runs
    // because the face changes; the digit takes both spaces around it into a Noto Sans run, which
    // has no rtl mark.
    EXPECT_EQ(
        docx_body({.title = "T", .rows = {{"\u05D0 1 \u05D1"}}}),
        title + rtl(docx_run("Noto Sans Hebrew", "\u05D0", true) + docx_run("Noto Sans", " 1 ") +
                    docx_run("Noto Sans Hebrew", "\u05D1", true)));
    // The empty second cell still holds an empty paragraph, since WordprocessingML requires one in
    // a table cell. In the second row each line picks its own direction: the Syriac one is
    // right-to-left, the "b" after it left-to-right. Tab and CR pass through as they are, while
    // the less-than sign is escaped.
    EXPECT_EQ(docx_body({.title = "T", .rows = {{"a\t<\r", ""}, {"\u0712\nb"}}}),
              title +
                  "<w:tbl><w:tblPr><w:bidiVisual w:val=\"0\"/><w:tblW w:w=\"5000\" "
                  "w:type=\"pct\"/></w:tblPr><w:tblGrid>"
                  "<w:gridCol w:w=\"4500\"/><w:gridCol w:w=\"4500\"/></w:tblGrid><w:tr><w:tc>" +
                  ltr(docx_run("Noto Sans", "a\t&lt;\r")) + "</w:tc><w:tc>" + ltr("") +
                  "</w:tc></w:tr></w:tbl>" + rtl(docx_run("Noto Sans Syriac", "\u0712", true)) +
                  ltr(docx_run("Noto Sans", "b")));
    // The columns share a width of 9,000 equally: 4,500 for two cells, 3,000 for three and 1,500
    // for six.
    auto three = docx_body({.title = "T", .rows = {{"1", "2", "3"}}});
    EXPECT_NE(three.find("<w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/><w:gridCol "
                         "w:w=\"3000\"/></w:tblGrid>"),
              std::string::npos);
    auto six = docx_body({.title = "T", .rows = {{"1", "2", "3", "4", "5", "6"}}});
    EXPECT_NE(six.find("<w:gridCol w:w=\"1500\"/>"), std::string::npos);
}

// LibreOffice opens both office files; their text, read back from its PDF, is the document's.
class OfficeRoundTrip : public ::testing::TestWithParam<char const*> {};

// Splitting at white space makes line breaks and page ends in the extracted text irrelevant to the
// comparison.
std::vector<std::string> words_of(std::string const& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// The letters of a text as a sorted list: white space, Hebrew and Syriac points and the
// direction marks that pdftotext puts around right-to-left runs are left out. pdftotext
// gives right-to-left runs in visual order, so the letters are compared, not their order.
std::vector<char32_t> sorted_letters(std::string_view text) {
    std::vector<char32_t> letters;
    for (std::size_t offset = 0; offset < text.size();) {
        // Text that is not valid UTF-8 gives an empty list, which cannot equal the letters of a
        // document that has some.
        auto decoded = decode_utf8(text, offset);
        if (!decoded)
            return {};
        offset += decoded->length;
        char32_t c = decoded->code_point;
        // The points are dropped from both sides, because the source document and the extracted
        // text go through this same function.
        bool const skipped = is_white_space(c) || (c >= 0x0591 && c <= 0x05C7) ||
                             (c >= 0x0730 && c <= 0x074A) || c == 0x200E || c == 0x200F ||
                             (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
                             c == '\f';
        if (!skipped)
            letters.push_back(c);
    }
    std::sort(letters.begin(), letters.end());
    return letters;
}

// The document converted to PDF by LibreOffice and read back by pdftotext.
std::string libreoffice_text(testing::ScratchFolder const& folder, Document const& document,
                             std::string const& format, std::string* fonts) {
    auto pdf = testing::libreoffice_pdf(folder, written(folder, document, format));
    // A caller that does not need the font list passes null, and pdffonts is then not run.
    if (fonts)
        *fonts = run_command("pdffonts " + shell_quoted(pdf));
    return run_command("pdftotext " + shell_quoted(pdf) + " -");
}

// Joins title and cells with spaces so that neighbouring words do not merge. Line breaks inside
// cells stay, as both comparisons ignore white space.
std::string document_text(Document const& document) {
    std::string text = document.title;
    for (auto const& row : document.rows) {
        for (auto const& cell : row)
            text += " " + cell;
    }
    return text;
}

TEST_P(OfficeRoundTrip, LibreOfficeReadsTheDocumentsText) {
    // The shell prints a path only if soffice is found; empty output skips the test instead of
    // failing it on a machine without LibreOffice.
    if (run_command("command -v soffice").empty())
        GTEST_SKIP() << "LibreOffice (libreoffice-writer-nogui) is not installed";
    testing::ScratchFolder folder;
    Document const latin{
        .title = "Study of Genesis",
        .rows = {{"In the beginning God created", "the heaven and the earth."},
                 {"Second row\nwith two lines"},
                 {"alpha", "beta", "gamma"}},
    };
    auto read = words_of(libreoffice_text(folder, latin, GetParam(), nullptr));
    auto wanted = words_of(document_text(latin));
    // Table cells may be read back in another order, so both lists are sorted. Repeated words
    // still count: "the" must come back three times.
    std::sort(read.begin(), read.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(read, wanted);

    // Hebrew and Syriac come back letter for letter, drawn in the embedded faces.
    testing::ScratchFolder mixed_folder;
    auto const mixed = testing::mixed_script_document();
    std::string fonts;
    auto text = libreoffice_text(mixed_folder, mixed, GetParam(), &fonts);
    EXPECT_EQ(sorted_letters(text), sorted_letters(document_text(mixed))) << text;
    // The list is searched for parts of names because embedded subsets usually carry a prefix
    // before the face name. NotoSans-Regular is not contained in the other two names, so each face
    // has to be present itself.
    for (auto face : {"NotoSans-Regular", "NotoSansHebrew-Regular", "NotoSansSyriac-Regular"})
        EXPECT_NE(fonts.find(face), std::string::npos) << fonts;
}

// The parameter is the format name handed to the writer, so the whole round trip runs once for
// each office format.
INSTANTIATE_TEST_SUITE_P(Formats, OfficeRoundTrip, ::testing::Values("odt", "docx"));

}  // namespace
}  // namespace tamsel::output
