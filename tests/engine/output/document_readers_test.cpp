// The study documents as the programs people use read them: LibreOffice opens the office
// files, pandoc reads them, qpdf checks the PDF, and pdftotext and mutool copy its text out.
// Each script of the document must come back as it went in.

#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <sstream>

#include "base/text.h"
#include "engine/output/pdf_writer.h"
#include "engine/output/write_document.h"
#include "tests/engine/output/output_fixture.h"
#include "tests/skip_outside_ci.h"

namespace tamsel::output {
namespace {

namespace fs = std::filesystem;
using testing::libreoffice_pdf;
using testing::run_command;
constexpr auto quoted = testing::shell_quoted;
constexpr auto written = testing::written_document;

bool has_program(std::string const& name) {
    return !run_command("command -v " + name).empty();
}

#define REQUIRE_PROGRAMS(...)                                               \
    for (std::string program : {__VA_ARGS__}) {                             \
        if (!has_program(program))                                          \
            SKIP_OUTSIDE_CI(program +                                       \
                            " is not installed (libreoffice-writer-nogui, " \
                            "pandoc, qpdf, poppler-utils, mupdf-tools)");   \
    }

// Jerusalem as the Masoretic text points it, with a combining grapheme joiner between patah
// and hiriq under its lamed; the other words use the same lamed glyph in other clusters.
constexpr std::string_view hebrew =
    "וִירוּשָׁלַ͏ִם לָכֶם שָׁלוֹם יְרוּשָׁלַ͏ִם";
constexpr std::string_view greek = "Ἐν ἀρχῇ ἦν ὁ λόγος, καὶ ὁ λόγος ἦν πρὸς τὸν θεόν";
constexpr std::string_view syriac = "ܒܪܫܝܬ ܐܝܬܘܗܝ ܗܘܐ ܡܠܬܐ";
constexpr std::string_view english = "In the beginning was the Word";

Document four_scripts() {
    return {.title = "Four scripts",
            .rows = {{std::string(english)},
                     {std::string(greek)},
                     {std::string(hebrew)},
                     {std::string(syriac)},
                     {std::string(hebrew), std::string(english)}}};
}

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    auto const* normalizer = icu::Normalizer2::getNFCInstance(status);
    std::string out;
    normalizer
        ->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size())),
                    status)
        .toUTF8String(out);
    return out;
}

enum class Script { Latin, Greek, Hebrew, Syriac, Other };

Script script_of(std::string_view word) {
    for (std::size_t offset = 0; offset < word.size();) {
        auto decoded = decode_utf8(word, offset);
        if (!decoded)
            return Script::Other;
        offset += decoded->length;
        char32_t const c = decoded->code_point;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return Script::Latin;
        if ((c >= 0x0370 && c <= 0x03FF) || (c >= 0x1F00 && c <= 0x1FFF))
            return Script::Greek;
        if (c >= 0x0590 && c <= 0x05FF)
            return Script::Hebrew;
        if (c >= 0x0700 && c <= 0x074F)
            return Script::Syriac;
    }
    return Script::Other;
}

bool is_direction_mark(char32_t c) {
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The text without the direction marks that readers put around right-to-left runs.
std::string without_direction_marks(std::string_view text) {
    std::string out;
    for (std::size_t offset = 0; offset < text.size();) {
        auto decoded = decode_utf8(text, offset);
        if (!decoded)
            return "(not UTF-8)";
        offset += decoded->length;
        if (!is_direction_mark(decoded->code_point))
            append_utf8(out, decoded->code_point);
    }
    return out;
}

// A word's characters as a sorted list: a reader copies the points of one letter out in its
// own order.
std::string as_character_set(std::string_view word) {
    std::u32string characters;
    for (std::size_t offset = 0; offset < word.size();) {
        auto decoded = decode_utf8(word, offset);
        if (!decoded)
            return "(not UTF-8)";
        offset += decoded->length;
        characters.push_back(decoded->code_point);
    }
    std::sort(characters.begin(), characters.end());
    std::string out;
    for (char32_t c : characters)
        append_utf8(out, c);
    return out;
}

// A word as a reader may give it, cut where right-to-left letters meet Latin or Greek ones:
// readers join the text of adjacent table cells without a space.
std::vector<std::string> script_runs(std::string_view word) {
    std::vector<std::string> runs(1);
    int last = 0;  // 1 right-to-left, 2 Latin or Greek, 0 neither yet
    for (std::size_t offset = 0; offset < word.size();) {
        auto decoded = decode_utf8(word, offset);
        if (!decoded)
            return {std::string(word)};
        offset += decoded->length;
        char32_t const c = decoded->code_point;
        int kind = 0;
        if ((c >= 0x0590 && c <= 0x05FF) || (c >= 0x0700 && c <= 0x074F))
            kind = 1;
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x0370 && c <= 0x03FF) ||
                 (c >= 0x1F00 && c <= 0x1FFF))
            kind = 2;
        if (kind != 0 && last != 0 && kind != last)
            runs.emplace_back();
        if (kind != 0)
            last = kind;
        append_utf8(runs.back(), c);
    }
    return runs;
}

// The words of a text by script, in their order; Hebrew and Syriac as the sorted set of all
// their characters, since readers give right-to-left lines in their own order and break them
// where they like between a letter and its points. A character copied out twice, or lost,
// still shows.
std::map<Script, std::vector<std::string>> words_by_script(std::string const& text) {
    std::map<Script, std::vector<std::string>> words;
    std::istringstream in(nfc(without_direction_marks(text)));
    std::string spaced;
    while (in >> spaced) {
        for (auto const& word : script_runs(spaced)) {
            auto const script = script_of(word);
            if (script == Script::Hebrew || script == Script::Syriac)
                words[script].push_back(as_character_set(word));
            else if (script != Script::Other)
                words[script].push_back(word);
        }
    }
    for (auto script : {Script::Hebrew, Script::Syriac}) {
        auto const all = std::accumulate(words[script].begin(), words[script].end(), std::string());
        words[script] = {as_character_set(all)};
    }
    return words;
}

std::string document_text(Document const& document) {
    std::string text = document.title;
    for (auto const& row : document.rows) {
        for (auto const& cell : row)
            text += "\n" + cell;
    }
    return text;
}

void expect_same_words(std::string const& read, std::string const& reader) {
    auto const got = words_by_script(read);
    auto const wanted = words_by_script(document_text(four_scripts()));
    for (auto const& [script, words] : wanted) {
        SCOPED_TRACE(reader + ", script " + std::to_string(static_cast<int>(script)));
        auto const found = got.find(script);
        ASSERT_NE(found, got.end()) << read;
        EXPECT_EQ(found->second, words) << read;
    }
}

// Words of a PDF with their left and right edges, as pdftotext's boxes give them.
struct PlacedWord {
    std::string text;
    double left = 0, right = 0, top = 0;
};

std::vector<PlacedWord> placed_words(fs::path const& pdf) {
    std::vector<PlacedWord> words;
    std::istringstream lines(run_command("pdftotext -bbox -enc UTF-8 " + quoted(pdf) + " -"));
    std::string line;
    while (std::getline(lines, line)) {
        PlacedWord word;
        double bottom = 0;
        if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">",
                        &word.left, &word.top, &word.right, &bottom) != 4)
            continue;
        auto const open = line.find('>');
        auto const close = line.rfind("</word>");
        word.text = without_direction_marks(line.substr(open + 1, close - open - 1));
        words.push_back(word);
    }
    return words;
}

class OfficeReaders : public ::testing::TestWithParam<char const*> {};

TEST_P(OfficeReaders, PandocAndLibreOfficeReadEveryScript) {
    REQUIRE_PROGRAMS("soffice", "pandoc", "pdftotext");
    std::string const format = GetParam();
    testing::ScratchFolder folder;
    auto const file = written(folder, four_scripts(), format);

    int status = 0;
    auto const read = run_command(
        "pandoc -f " + format + " -t plain --wrap=none " + quoted(file) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << read;
    expect_same_words(read, "pandoc -f " + format);

    auto const pdf = libreoffice_pdf(folder, file);
    expect_same_words(run_command("pdftotext -enc UTF-8 " + quoted(pdf) + " -"),
                      "LibreOffice " + format);

    // Right-to-left paragraphs stand at the right margin, and the cells of the row whose
    // first cell is Hebrew keep the document's order: Hebrew on the left, English right.
    auto const words = placed_words(pdf);
    auto const on_line = [&](double top, Script script) {
        std::vector<PlacedWord> found;
        for (auto const& word : words) {
            if (std::abs(word.top - top) < 3 && script_of(word.text) == script)
                found.push_back(word);
        }
        return found;
    };
    double margin = 0, hebrew_top = 1e9;
    PlacedWord last_word;
    for (auto const& word : words) {
        if (word.text == "Four")
            margin = word.left;
        if (script_of(word.text) == Script::Hebrew)
            hebrew_top = std::min(hebrew_top, word.top);
        if (word.text == "Word" && word.top >= last_word.top)
            last_word = word;
    }
    auto const paragraph = on_line(hebrew_top, Script::Hebrew);
    ASSERT_FALSE(paragraph.empty());
    double paragraph_left = 1e9;
    for (auto const& word : paragraph)
        paragraph_left = std::min(paragraph_left, word.left);
    EXPECT_GT(paragraph_left, margin + 150) << "the Hebrew paragraph is not at the right";

    auto const table_hebrew = on_line(last_word.top, Script::Hebrew);
    ASSERT_FALSE(table_hebrew.empty());
    double hebrew_left = 1e9;
    for (auto const& word : table_hebrew)
        hebrew_left = std::min(hebrew_left, word.left);
    EXPECT_LT(hebrew_left, last_word.left) << "the table's cells are in reverse order";
}

INSTANTIATE_TEST_SUITE_P(Formats, OfficeReaders, ::testing::Values("odt", "docx"));

TEST(PdfReaders, QpdfChecksAndReadersCopyOutEveryScript) {
    REQUIRE_PROGRAMS("qpdf", "pdftotext", "mutool");
    testing::ScratchFolder folder;
    auto const pdf = written(folder, four_scripts(), "pdf");

    int status = 0;
    auto const report = run_command("qpdf --check " + quoted(pdf) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << report;

    expect_same_words(run_command("pdftotext -enc UTF-8 " + quoted(pdf) + " -"), "pdftotext");
    expect_same_words(run_command("mutool draw -q -F txt " + quoted(pdf) + " 2>/dev/null"),
                      "mutool");
}

TEST(PdfReaders, AGlyphDrawnForTwoClustersCopiesOutEachClustersText) {
    REQUIRE_PROGRAMS("pdftotext");
    // One lamed glyph standing for two different clusters, as a glyph that no character
    // names keeps its cluster: the font's text map holds the first cluster's text, and the
    // second must still copy out as its own.
    auto const faces = MUST(OutputFaces::open());
    auto const lamed = faces[1].nominal_glyph(U'\u05DC');
    auto const item = [&](std::string text, double y) {
        PositionedItem placed;
        placed.position = {72, y};
        placed.item = TextItem{.font = 1,
                               .size = 20,
                               .text = text,
                               .glyphs = {{.id = lamed,
                                           .x_advance = 0.5,
                                           .start = 0,
                                           .end = static_cast<std::uint32_t>(text.size())}}};
        return placed;
    };
    Frame page{595, 842, {item("\u05DC\u05B7", 100), item("\u05DC\u05B4", 200)}};
    testing::ScratchFolder folder;
    auto const pdf = folder.path() / "clusters.pdf";
    testing::write_file_bytes(pdf, MUST(write_pdf_pages({page}, faces)));
    std::vector<std::string> lines;
    std::istringstream text(
        without_direction_marks(run_command("pdftotext -enc UTF-8 " + quoted(pdf) + " -")));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line != "\f")
            lines.push_back(as_character_set(line));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{as_character_set("\u05DC\u05B7"),
                                               as_character_set("\u05DC\u05B4")}));
}

}  // namespace
}  // namespace tamsel::output
