/*
 * Covers the way from raw source bytes to text: telling a format from the head of a file, finding
 * a declared encoding, decoding, and splitting into lines. Two policies stand side by side:
 * decode_text puts U+FFFD in place of malformed bytes, while require_unicode_text and
 * next_source_line refuse them. The line test needs real files and so uses a fixture; the others
 * work on literals.
 */
#include "engine/import/source_text.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using namespace import;

// Follows each character with a zero byte, so "ab" with the mark gives FF FE 61 00 62 00. This
// holds for ASCII, where one byte is one code unit.
std::string utf16le(std::string_view ascii, bool mark) {
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

TEST(ZefaniaSniffing, FindsTheRootElementBehindMarksDeclarationsAndDoctypes) {
    struct Case {
        std::string head;
        bool zefania;
    };
    // The root name is compared without regard to case but as a whole, so a prefix or one more
    // letter makes it another element. An unclosed declaration or comment hides the tag behind it,
    // and UTF-16 is recognised by its byte order mark. The big-endian row states its length, 20
    // bytes for ten characters, because a plain literal would end at the first zero byte.
    Case const cases[] = {
        {"\xEF\xBB\xBF\xEF\xBB\xBF<XMLBible version=\"1\">", true},
        {"<?xml version=\"1.0\"?>\n<!-- made by hand -->\n"
         "<!DOCTYPE x [ <!ENTITY a \">\"> ]>\n<xmlbible>",
         true},
        {"  \n<XMLBIBLE/>", true},
        {"<zef:XMLBIBLE>", false},
        {"<XMLBIBLES>", false},
        {"<?xml version=\"1.0\" <XMLBIBLE>", false},
        {"<!-- never closed <XMLBIBLE>", false},
        {"<XMLBIBLE", false},  // the head ends inside the name
        {utf16le("<XMLBIBLE>", true), true},
        {utf16le("<XMLBIBLE>", false), false},
        {"\xFE\xFF" + std::string("\0<\0X\0M\0L\0B\0I\0B\0L\0E\0>", 20), true},
        // A declared single-byte encoding decodes the head before the name is read.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><XMLBIBLE\xE9>", false},
        {"<?xml version=\"1.0\" encoding=\"x-unknown\"?><XMLBIBLE>", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(is_zefania_source(c.head), c.zefania);
    }
}

TEST(DeclaredEncoding, LooksLabelsUpInTheStandardTable) {
    struct Case {
        std::string_view block;
        std::optional<std::string_view> name;
    };
    // The name that comes back is the one from the standard, not the label in the file: "latin1"
    // yields windows-1252. An unknown label and a missing declaration both give no encoding, so
    // the result alone can't tell them apart.
    Case const cases[] = {
        {"<?xml version='1.0' encoding='latin1'?>", "windows-1252"},
        {"\xEF\xBB\xBF <?xml encoding = \"UTF8\"?>", "UTF-8"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", "Shift_JIS"},
        {"<?xml version=\"1.0\" encoding=\"utf-16\"?>", "UTF-16LE"},
        {"<?xml version=\"1.0\" encoding=\"klingon\"?>", std::nullopt},
        {"<?xml version=\"1.0\"?>", std::nullopt},
        {"<root/>", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.block);
        auto const encoding = declared_xml_encoding(c.block);
        EXPECT_EQ(encoding ? std::optional(encoding->name) : std::nullopt, c.name);
    }
    EXPECT_EQ(encoding_for_label(" \tKOI8-R\n")->name, "KOI8-R");
}

TEST(DecodeText, DecodesLegacyEncodingsAndReplacesMalformedBytes) {
    EXPECT_EQ(decode_text("caf\xE9", *encoding_for_label("latin1")), "café");
    EXPECT_EQ(decode_text("\x80", *encoding_for_label("windows-1252")), "€");
    EXPECT_EQ(decode_text("\xE0", *encoding_for_label("iso-8859-8")), "א");
    EXPECT_EQ(decode_text("\xEF\xBB\xBFok\xFF", utf8_encoding), "ok\xEF\xBF\xBD");
    // The lone surrogate D800 is stored low byte first, as 00 D8. The explicit length 2 keeps its
    // leading zero byte from ending the string.
    EXPECT_EQ(decode_text(utf16le("ab", true) + std::string("\x00\xD8", 2), utf16le_encoding),
              "ab\xEF\xBF\xBD");  // a lone surrogate
    // The standard maps this label to its replacement encoding, which turns non-empty input into a
    // single U+FFFD, whatever the bytes are.
    EXPECT_EQ(decode_text("x", *encoding_for_label("iso-2022-kr")), "\xEF\xBF\xBD");
}

TEST(UnboundSniffing, LooksOnlyInsideTheHead) {
    EXPECT_TRUE(has_unbound_header("abc#columns\tx"));
    EXPECT_FALSE(has_unbound_header("#Columns"));
    // The two positions bracket head_size: the eight letters at 60000 must fit inside the head and
    // those at 70000 must not, so the test holds while head_size lies between 60008 and 70007.
    std::string big(200000, 'x');
    big.replace(60000, 8, "#columns");
    EXPECT_TRUE(has_unbound_header(std::string_view(big).substr(0, head_size)));
    std::string far(200000, 'x');
    far.replace(70000, 8, "#columns");
    EXPECT_FALSE(has_unbound_header(std::string_view(far).substr(0, head_size)));
}

TEST(UnicodeText, RefusesInvalidUtf8AndKeepsMarks) {
    EXPECT_EQ(*require_unicode_text("\xEF\xBB\xBFok"), "\xEF\xBB\xBFok");
    // C3 opens a two-byte sequence, but "(" is no continuation byte.
    auto const refused = require_unicode_text("ok\xC3(");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Source must be Unicode text");
    EXPECT_EQ(strip_byte_order_marks("\xEF\xBB\xBF\xEF\xBB\xBF"), "");
    EXPECT_EQ(strip_byte_order_marks("\xEF\xBB\xBFx\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
}

class SourceLines : public ImportTest {};

TEST_F(SourceLines, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A carriage return is dropped only directly before a line feed, so "x\ry\r" stays whole. A
    // final line feed ends the last line and doesn't start an empty one.
    Case const cases[] = {
        {"abc\r\r\n", {"abc\r"}},
        {"a\nb", {"a", "b"}},
        {"a\n", {"a"}},
        {"", {}},
        {"\n\n", {"", ""}},
        {"x\ry\r", {"x\ry\r"}},
        {std::string(20000, 'z') + "\nend", {std::string(20000, 'z'), "end"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20));
        auto file = SourceFile::open(write("lines.txt", c.bytes));
        ASSERT_TRUE(file);
        std::vector<std::string> lines;
        // The result has two layers: the outer one is false on an error, the inner one is empty at
        // the end of the file. An error therefore ends the loop as well, and shows up as missing
        // lines in the comparison below.
        while (auto line = next_source_line(*file)) {
            if (!*line)
                break;
            lines.push_back(**line);
        }
        EXPECT_EQ(lines, c.lines);
    }
    // The bad byte is written in octal because a hex escape would take the "d" after it as another
    // digit. Lines are checked one by one, so the good line is still delivered before the error.
    auto bad = SourceFile::open(write("bad.txt", "good\nb\377d\n"));
    EXPECT_EQ(**next_source_line(*bad), "good");
    EXPECT_EQ(error_of(next_source_line(*bad)), "stream did not contain valid UTF-8");
    EXPECT_EQ(error_of(SourceFile::open(m_root / "missing")),
              "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tamsel::testing
