/*
 * Checks the steps that bring a document file to plain text. read_bounded_file loads a regular
 * file no larger than text_file_limit, decode_document_text turns bytes of unknown encoding into
 * UTF-8, and html_to_text drops markup while keeping the line structure a reader would see. They
 * are tested apart, each on input of its own, and malformed text is expected to come out repaired,
 * not refused.
 */
#include "engine/document_reader/text_utilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reader_fixture.h"

namespace tamsel::document_reader {
namespace {

class TextUtilities : public testing::ReaderTest {};

TEST_F(TextUtilities, ReadsFilesUpToTheLimit) {
    auto const path = write("big.txt", "");
    // truncate stretches the empty file to the limit with zero bytes, so no large buffer has to be
    // written. The limit itself is still readable; one byte more is refused.
    ASSERT_EQ(::truncate(path.c_str(), text_file_limit), 0);
    auto read = read_bounded_file(path);
    ASSERT_TRUE(read) << read.error().render();
    EXPECT_EQ(read->size(), text_file_limit);
    ASSERT_EQ(::truncate(path.c_str(), text_file_limit + 1), 0);
    read = read_bounded_file(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().render(), "Document exceeds the text reading limit");

    read = read_bounded_file(m_root / "missing.txt");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().render(), "No such file or directory (os error 2)");
}

// Opening a FIFO for reading blocks until a writer comes; the reader must refuse it first.
TEST_F(TextUtilities, RefusesFifosAndDevicesWithoutBlocking) {
    auto const fifo = m_root / "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both report a size of zero, so a size check alone would let them through, and /dev/zero
    // would then never reach its end.
    for (auto const& path : {fifo, std::filesystem::path("/dev/zero")}) {
        auto read = read_bounded_file(path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().render(), "Document is not a regular file");
    }
}

TEST(DecodeDocumentText, FollowsMarksThenUtf8ThenWindows1252) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // A mark decides first, then valid UTF-8, then windows-1252. The units D83D DE00 form the pair
    // for U+1F600, while D83D before "h" becomes one U+FFFD and the "h" survives. After a UTF-8
    // mark a bad byte also becomes U+FFFD, with no fallback to windows-1252. 0x81 has no
    // windows-1252 character and passes as U+0081.
    Case const cases[] = {
        {"plain \xC3\xA9", "plain \xC3\xA9"},
        {"\xEF\xBB\xBFhi", "hi"},
        {std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {std::string("\xFE\xFF\0h\0i", 6), "hi"},
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // a pair
        {std::string("\xFF\xFE\x3D\xD8h\0", 6), "\xEF\xBF\xBDh"},          // lone surrogate
        {std::string("\xFF\xFEh\0i", 5), "h\xEF\xBF\xBD"},                 // odd last byte
        {std::string("\xEF\xBB\xBF\xFF\xFEh\0", 7), "h"},                  // second mark wins
        {"\x93quoted\x94 caf\xE9", "\xE2\x80\x9Cquoted\xE2\x80\x9D caf\xC3\xA9"},  // windows-1252
        {"\x81", "\xC2\x81"},
        {"\xEF\xBB\xBF\xFF", "\xEF\xBF\xBD"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decode_document_text(c.bytes), c.text);
    }
}

TEST(HtmlToText, LaysOutTextAsABrowserDoes) {
    struct Case {
        char const* html;
        char const* text;
    };
    // Blocks and table rows start new lines, cells are parted by a space, and four br tags shrink
    // to a single blank line. Inside pre the spaces and line ends stay, but the ends of the whole
    // result are trimmed, which is why "  a" loses its indentation and "    b" does not.
    Case const cases[] = {
        {"<p>a</p><p>b</p>", "a\nb"},
        {"one<br>two", "one\ntwo"},
        {"one<br><br><br><br>two", "one\n\ntwo"},
        {"<b>x</b>y", "xy"},
        {"<b>x</b> <i>y</i>", "x y"},
        {"<script>bad()</script><style>p{}</style>ok<template>t</template>", "ok"},
        {"<iframe>f</iframe><object>o</object><ul><li>1</li><li>2</li></ul>", "1\n2"},
        {"  <div> keep   spaces &amp; &lt;refs&gt; </div>  ", "keep spaces & <refs>"},
        {"<table><tr><td>c1</td><td>c2</td></tr><tr><td>d</td></tr></table>", "c1 c2\nd"},
        {"<head><title>T</title></head><h1>H</h1><!-- c -->", "H"},
        // The source's indentation and line ends inside a block are one space each.
        {"<body>\n    <div>\n      <p>\n        In the\n\tbeginning\n      </p>\n\n\n"
         "      <p>God</p>\n    </div>\n</body>",
         "In the beginning\nGod"},
        {"<section><h4>Four</h4><blockquote>quoted</blockquote><hr>after</section>",
         "Four\nquoted\nafter"},
        {"<pre>  a\n    b</pre>text", "a\n    b\ntext"},
        {"a\u00A0\u00A0b", "a\u00A0\u00A0b"},  // a no-break space is not collapsed
        {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(html_to_text(c.html), c.text);
    }
}

// Deep nesting costs the parser time per tag; a hostile page must still come back quickly.
TEST(HtmlToText, SurvivesDeepNesting) {
    std::string html;
    for (int i = 0; i < 200000; ++i)
        html += "<div>";
    html += "end";
    auto const text = html_to_text(html);
    // Only the tail is compared: text at the very bottom of the nesting must not be lost.
    EXPECT_TRUE(text.ends_with("end"));
}

}  // namespace
}  // namespace tamsel::document_reader
