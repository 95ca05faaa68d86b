#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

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

// MuPDF hands right-to-left text over in drawing order; the reader must give it in reading
// order, as pdftotext does.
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

}  // namespace
}  // namespace tamsel::document_reader
