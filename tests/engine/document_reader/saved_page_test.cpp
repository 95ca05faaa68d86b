/*
 * Tests turning a saved MHTML page into numbered text pages. The helpers part, multipart and
 * nested assemble MIME messages as strings, and the fixture writes them to a file, reads it back
 * and compares the page texts. Covered are the choice between HTML and plain text, transfer
 * encodings, charsets and the limits on nesting and size.
 */
#include "engine/document_reader/saved_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "reader_fixture.h"

namespace tamsel::document_reader {
namespace {

class SavedPage : public testing::ReaderTest {
  protected:
    // Each call overwrites the same file, so several messages can be read within one test.
    Result<std::vector<Page>> read(std::string const& message) {
        return read_saved_page_file(write("page.mhtml", message));
    }
    // Also checks on the way that pages are numbered from 1 without gaps.
    static std::vector<std::string> texts(std::vector<Page> const& pages) {
        std::vector<std::string> out;
        for (std::size_t index = 0; index < pages.size(); ++index) {
            EXPECT_EQ(pages[index].number, index + 1);
            out.push_back(pages[index].text);
        }
        return out;
    }
};

// Adds text before the first and after the last boundary, which a reader must skip. A nested
// multipart needs a boundary of its own, or its end would close the outer one.
std::string multipart(std::vector<std::string> const& parts, std::string const& boundary = "b1") {
    std::string out =
        "Content-Type: multipart/related; boundary=\"" + boundary + "\"\r\n\r\npreamble\r\n";
    // The line break after a part belongs to the next boundary, so it must not appear in the
    // part's text.
    for (auto const& part : parts)
        out += "--" + boundary + "\r\n" + part + "\r\n";
    return out + "--" + boundary + "--\r\nepilogue\r\n";
}

// Without an encoding the header is left out altogether. The result can stand alone as a message
// or go into multipart.
std::string part(std::string const& type, std::string const& body,
                 std::string const& encoding = "") {
    std::string out = "Content-Type: " + type + "\r\n";
    if (!encoding.empty())
        out += "Content-Transfer-Encoding: " + encoding + "\r\n";
    return out + "\r\n" + body;
}

// Saved by WebKitGTK itself (make_saved_page.py beside the file): quoted-printable HTML without
// a charset, a style sheet and a picture in Base64.
TEST_F(SavedPage, ReadsAPageSavedByWebKit) {
    auto pages = read_saved_page_file(TAMSEL_TEST_FIXTURES "/documents/saved-page.mhtml");
    ASSERT_TRUE(pages) << pages.error().render();
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ((*pages)[0].text,
              "Psalm 23\nThe Lord is my shepherd; I shall not want.\n"
              "Caf\u00e9 \u05d1\u05b8\u05bc\u05e8\u05b8\u05d0 = equals");
    EXPECT_FALSE((*pages)[0].machine_read);
}

TEST_F(SavedPage, ChoosesHtmlPartsThenPlainText) {
    struct Case {
        char const* name;
        std::string message;
        std::vector<std::string> pages;
    };
    // Each HTML part becomes a page, at any depth shown here, and plain text is used only where
    // there is no HTML. A soft line break joins its lines, but the malformed "=XY" stays as
    // written. The Base64 is split across lines and decodes to "<b>Hello</b>". An unknown charset
    // keeps ASCII and turns each other byte into U+FFFD, hence two for one accented letter.
    Case const cases[] = {
        {"frames",
         multipart({part("text/html", "<p>one</p>"), part("image/png", "x"),
                    multipart({part("text/html", "two"), part("TEXT/HTML; charset=utf-8", "three")},
                              "b2")}),
         {"one", "two", "three"}},
        {"html wins",
         multipart({part("text/plain", "plain"), part("text/html", "<b>html</b>")}),
         {"html"}},
        {"plain only",
         multipart({part("text/plain", "  as it is \r\nline")}),
         {"  as it is \r\nline"}},
        {"no content type", "Subject: x\r\n\r\nbody text", {"body text"}},
        {"quoted-printable",
         part("text/html", "<p class=3D\"a\">soft=\r\n break =XY</p>", "quoted-printable"),
         {"soft break =XY"}},
        {"base64", part("text/html", "PGI+SGVs\r\nbG88L2I+\r\n", "base64"), {"Hello"}},
        {"cyrillic",
         part("text/plain; charset=windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2"),
         {"\u041f\u0440\u0438\u0432\u0435\u0442"}},
        {"us-ascii named", part("text/plain; charset=us-ascii", "caf\xe9"), {"caf\u00e9"}},
        {"unknown charset",
         part("text/plain; charset=x-martian", "ab\xc3\xa9"),
         {"ab\ufffd\ufffd"}},
        {"no charset, not UTF-8", part("text/plain", "caf\xe9"), {"caf\u00e9"}},
        {"empty html", part("text/html", ""), {""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto pages = read(c.message);
        ASSERT_TRUE(pages) << pages.error().render();
        EXPECT_EQ(texts(*pages), c.pages);
    }
}

// Wraps the leaf from the inside out, with a different boundary at each level; a depth of 0
// returns the leaf itself.
std::string nested(int depth, std::string const& leaf) {
    std::string message = leaf;
    for (int level = 0; level < depth; ++level)
        message = multipart({message}, "n" + std::to_string(level));
    return message;
}

TEST_F(SavedPage, RefusesWhatItCannotRead) {
    struct Case {
        char const* name;
        std::string message;
        char const* message_start;
    };
    // In "64 deep" the outer multipart adds one level to the 63 inside. It is refused as a whole
    // although its first part could be read.
    Case const cases[] = {
        {"pictures only", multipart({part("image/png", "x"), part("text/css", "p{}")}),
         "No readable saved page"},
        {"not mime", "<html>no headers</html>", "Saved page is not a MIME message"},
        {"no boundary", "Content-Type: multipart/related\r\n\r\nx",
         "Multipart part has no boundary"},
        {"bad base64", part("text/html", "PGI+*", "base64"), "Invalid Base64"},
        {"64 deep", multipart({part("text/html", "first"), nested(63, part("text/html", "deep"))}),
         "Saved page nesting exceeds the reading limit"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto pages = read(c.message);
        ASSERT_FALSE(pages);
        EXPECT_TRUE(pages.error().render().starts_with(c.message_start)) << pages.error().render();
    }
    // The same 63 levels without the extra wrapper are still accepted, which places the limit
    // exactly.
    auto deepest = read(nested(63, part("text/html", "deep")));
    ASSERT_TRUE(deepest) << deepest.error().render();
    EXPECT_EQ(texts(*deepest), (std::vector<std::string>{"deep"}));

    auto const big = write("big.mhtml", "");
    // One byte more than 32 MiB (33554432). Extending an empty file avoids building that much data
    // in memory.
    ASSERT_EQ(::truncate(big.c_str(), 33554433), 0);
    auto pages = read_saved_page_file(big);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().render(), "Document exceeds the text reading limit");
}

}  // namespace
}  // namespace tamsel::document_reader
