#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "engine/document_reader/pdf_access.h"
#include "reader_fixture.h"

namespace tamsel::document_reader {
namespace {

using testing::build_pdf;
using testing::text_pdf;

class MupdfPdf : public testing::ReaderTest {
  protected:
    PdfDocument open(std::string const& name, std::string const& bytes) {
        auto document = open_pdf(write(name, bytes));
        EXPECT_TRUE(document) << document.error().render();
        return std::move(*document);
    }
};

// A page whose content draws the XObject /X0, and a chain of `depth` forms X0 .. X(depth-1),
// the last drawing `inner` ("image" or nothing). With `shared`, each form draws the next twice.
std::string nested_form_pdf(int depth, bool image, bool shared = false) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /X0 5 0 R "
        ">> >> /Contents 4 0 R >>",
        "<< /Length 8 >>\nstream\n/X0 Do\n\nendstream",
    };
    int const image_object = 5 + depth;
    for (int level = 0; level < depth; ++level) {
        bool const last = level + 1 == depth;
        std::string const next = last ? std::to_string(image_object) : std::to_string(6 + level);
        std::string content = last ? (image ? "q 10 0 0 10 0 0 cm /X Do Q" : "0 0 5 5 re f")
                                   : (shared ? "/X Do /X Do" : "/X Do");
        std::string resources =
            last && !image ? "<< >>" : "<< /XObject << /X " + next + " 0 R >> >>";
        objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources " +
                          resources + " /Length " + std::to_string(content.size()) +
                          " >>\nstream\n" + content + "\nendstream");
    }
    objects.push_back(
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream");
    return build_pdf(objects);
}

TEST_F(MupdfPdf, ReadsPageTextWithLineFeeds) {
    auto document =
        open("three.pdf", text_pdf({{"First line", "second line"}, {}, {"Third page"}}));
    ASSERT_EQ(pdf_page_count(document), 3);
    auto first = read_pdf_page_text(document, 0);
    ASSERT_TRUE(first) << first.error().render();
    EXPECT_EQ(first->text, "First line\nsecond line");
    EXPECT_FALSE(first->has_picture);
    auto empty = read_pdf_page_text(document, 1);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
    auto third = read_pdf_page_text(document, 2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->text, "Third page");
    auto outside = read_pdf_page_text(document, 3);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().render(), "Page is outside the document");
}

TEST_F(MupdfPdf, FindsPicturesInsideNestedForms) {
    struct Case {
        char const* name;
        int depth;
        bool image;
        bool shared;
        char const* message;  // null: read, with a picture when `image`
    };
    Case const cases[] = {
        {"image in a form in a form", 2, true, false, nullptr},
        {"forms without an image", 2, false, false, nullptr},
        {"63 forms deep", 63, true, false, nullptr},
        {"64 forms deep", 64, true, false, "Page object nesting exceeds the reading limit"},
        {"each of 16 forms drawn twice", 16, false, true, nullptr},
        // Drawing it would expand 2^50 forms: refused instead of running for ever.
        {"each of 50 forms drawn twice", 50, false, true, "Page text exceeds the reading limit"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto document =
            open(std::string(c.name) + ".pdf", nested_form_pdf(c.depth, c.image, c.shared));
        auto text = read_pdf_page_text(document, 0);
        if (c.message) {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().render(), c.message);
        } else {
            ASSERT_TRUE(text) << text.error().render();
            EXPECT_EQ(text->has_picture, c.image);
        }
    }
}

TEST_F(MupdfPdf, RendersWithoutAnnotationsOntoWhite) {
    auto document = open("landscape.pdf", text_pdf({{}}, 842, 595));
    auto picture = render_pdf_page(document, 0);
    ASSERT_TRUE(picture) << picture.error().render();
    EXPECT_EQ(picture->width, 1800u);  // as mutool draw -w 1800 sizes it
    EXPECT_EQ(picture->height, 1272u);
    EXPECT_TRUE(std::all_of(picture->samples.begin(), picture->samples.end(),
                            [](std::uint8_t sample) { return sample == 255; }));

    auto text_document = open("text.pdf", text_pdf({{"Ink"}}));
    auto drawn = render_pdf_page(text_document, 0);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 1391u);
    EXPECT_TRUE(std::any_of(drawn->samples.begin(), drawn->samples.end(),
                            [](std::uint8_t sample) { return sample < 128; }));

    auto flat = open("flat.pdf", text_pdf({{"x"}}, 0, 792));
    auto refused = render_pdf_page(flat, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(), "Invalid page dimensions");
}

TEST_F(MupdfPdf, RefusesWhatCannotBeOpened) {
    auto const plain = write("plain.pdf", text_pdf({{"secret"}}));
    auto const locked = m_root / "locked.pdf";
    ASSERT_TRUE(testing::run("qpdf --encrypt user owner 256 -- '" + plain.string() + "' '" +
                             locked.string() + "'"));
    auto const text_file = write("notes.pdf", "just some text\n");
    for (auto const& path : {locked, text_file, m_root / "missing.pdf"}) {
        SCOPED_TRACE(path);
        auto document = open_pdf(path);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error().render(), "Invalid or password-protected document");
    }
    auto bad_name = open_pdf(std::string("/tmp/a\xff.pdf"));
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error().render(), "Document path is not Unicode");
    auto nul = open_pdf(std::string("/tmp/a\0b.pdf", 12));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().render(), "nul byte found in provided data at position: 6");
}

// This lexicon draws its Hebrew letter by letter from the left, and MuPDF gives it in that
// order; the reader must give it in reading order, as pdftotext does.
TEST_F(MupdfPdf, HebrewLexiconReadsInLogicalOrder) {
    char const* lexicon = "/usr/share/bibledit/sources/hebrewlexicon/HebrewLexicon.pdf";
    if (!std::ifstream(lexicon))
        GTEST_SKIP() << "bibledit-data is not installed";
    auto document = open_pdf(lexicon);
    ASSERT_TRUE(document) << document.error().render();
    std::string text;
    for (std::uint32_t index = 0; index < static_cast<std::uint32_t>(pdf_page_count(*document));
         ++index) {
        auto page = read_pdf_page_text(*document, index);
        ASSERT_TRUE(page) << page.error().render();
        text += page->text + "\n";
    }
    EXPECT_NE(text.find("<w>\u05D1\u05B8\u05E8\u05B8\u05D0</w>"), std::string::npos);  // bara

    // The Hebrew letters of the document, in order, agree with pdftotext's.
    auto letters = [](std::string const& text) {
        std::u32string out;
        for (std::size_t at = 0; at + 1 < text.size(); ++at) {
            auto const a = static_cast<unsigned char>(text[at]),
                       b = static_cast<unsigned char>(text[at + 1]);
            if (a == 0xD7 && b >= 0x90 && b <= 0xAA)
                out += char32_t(0x5D0 + (b - 0x90));
        }
        return out;
    };
    auto const out = m_root / "lexicon.txt";
    ASSERT_TRUE(testing::run(std::string("pdftotext ") + lexicon + " '" + out.string() + "'"));
    std::ifstream file(out);
    std::string const reference((std::istreambuf_iterator<char>(file)), {});
    auto const expected = letters(reference);
    ASSERT_EQ(expected.size(), 12u);
    EXPECT_EQ(letters(text), expected);
}

// A page of lines laid out by Pango and written by cairo, each line shaped in its own
// direction, as office programs and browsers write right-to-left text.
void write_laid_out_pdf(std::filesystem::path const& path, std::vector<std::string> const& lines) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
    cairo_t* cairo = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cairo);
    PangoFontDescription* font = pango_font_description_from_string("Noto Sans 14");
    pango_layout_set_font_description(layout, font);
    double y = 40;
    for (auto const& line : lines) {
        pango_layout_set_text(layout, line.c_str(), -1);
        cairo_move_to(cairo, 40, y);
        pango_cairo_show_layout(cairo, layout);
        y += 40;
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cairo);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

std::string read_text_file(std::filesystem::path const& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// A text in canonical order: the order in which copied text gives the marks of one letter is
// the reader's choice.
std::string canonical(std::string const& text) {
    UErrorCode status = U_ZERO_ERROR;
    auto const* nfd = icu::Normalizer2::getNFDInstance(status);
    std::string out;
    nfd->normalize(icu::UnicodeString::fromUTF8(text), status).toUTF8String(out);
    return out;
}

// A text without its Hebrew points, whose order in copied text is the reader's choice, and
// with pdftotext's embedding marks (U+202A to U+202E) as spaces.
std::string without_points(std::string_view source) {
    std::string text;
    for (std::size_t at = 0; at < source.size();) {
        auto const decoded = decode_utf8(source, at);
        std::size_t const length = decoded ? decoded->length : 1;
        char32_t const c = decoded ? decoded->code_point : U'?';
        if (c >= 0x202A && c <= 0x202E)
            text += ' ';
        else if (c < 0x0591 || c > 0x05C7)
            text.append(source.substr(at, length));
        at += length;
    }
    return text;
}

// The runs of letters beyond ASCII in a text, in order, without their points.
std::vector<std::string> non_ascii_words(std::string_view source) {
    std::vector<std::string> words;
    std::string word;
    for (char c : without_points(source)) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// Cairo, as office programs and browsers use it, draws each right-to-left run from its first
// letter leftwards and the runs of a line from the left; MuPDF gives them in that order. The
// page text reads each line in its own direction: a Hebrew line with its reference after it,
// every word with its letters and points in order.
TEST_F(MupdfPdf, RightToLeftLinesAreStoredInReadingOrder) {
    std::string const hebrew = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
    std::string const arabic =
        "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
    std::string const pointed =
        "\u05D1\u05B0\u05BC\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4"
        "\u05D9\u05EA \u05D1\u05B8\u05BC\u05E8\u05B8\u05D0";
    struct Case {
        char const* name;
        std::vector<std::string> lines;
        std::vector<std::string> starts;  // what each line of the page text starts with
        std::vector<std::string> ends;    // and ends with
        bool poppler;  // poppler splits pointed Hebrew at its marks, so it is no anchor there
    };
    Case const cases[] = {
        {"mixed",
         {hebrew + " (Genesis 1:1)", arabic + " Genesis 1:1", "Latin text only"},
         {hebrew + " (", arabic + " ", "Latin text only"},
         {"Genesis 1:1)", "Genesis 1:1", "Latin text only"},
         true},
        {"pointed", {pointed}, {pointed}, {pointed}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const path = m_root / (std::string(c.name) + ".pdf");
        write_laid_out_pdf(path, c.lines);
        auto document = open_pdf(path);
        ASSERT_TRUE(document) << document.error().render();
        auto page = read_pdf_page_text(*document, 0);
        ASSERT_TRUE(page) << page.error().render();
        std::vector<std::string> lines;
        std::istringstream stream(page->text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(canonical(line));
        ASSERT_EQ(lines.size(), c.lines.size()) << page->text;
        for (std::size_t index = 0; index < lines.size(); ++index) {
            EXPECT_TRUE(lines[index].starts_with(canonical(c.starts[index]))) << lines[index];
            EXPECT_TRUE(lines[index].ends_with(canonical(c.ends[index]))) << lines[index];
        }

        // MuPDF's own tool has the same words, and poppler, which orders right-to-left text
        // by itself, has them in the same order.
        auto const mutool_out = m_root / "mutool.txt";
        ASSERT_TRUE(testing::run("mutool draw -q -F txt -o '" + mutool_out.string() + "' '" +
                                 path.string() + "' 2>/dev/null"));
        auto sorted = [](std::vector<std::string> words) {
            std::ranges::sort(words);
            return words;
        };
        EXPECT_EQ(sorted(non_ascii_words(page->text)),
                  sorted(non_ascii_words(read_text_file(mutool_out))));
        if (!c.poppler)
            continue;
        auto const poppler_out = m_root / "poppler.txt";
        ASSERT_TRUE(
            testing::run("pdftotext '" + path.string() + "' '" + poppler_out.string() + "'"));
        auto const expected = non_ascii_words(read_text_file(poppler_out));
        EXPECT_EQ(expected.size(), 4u);
        EXPECT_EQ(non_ascii_words(page->text), expected);
    }
}

}  // namespace
}  // namespace tamsel::document_reader
