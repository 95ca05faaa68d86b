/*
 * Pins down how decode_text turns record bytes into UTF-8 and how decode_record builds an entry
 * from them. The result depends on the Encoding field and on a byte order mark in the bytes, so
 * the rows vary both. Good input is compared byte for byte, bad input by its full message,
 * including the index of the bad sequence. The last test checks that an entry keeps the raw markup
 * beside the reading made from it.
 */
#include "converters/sword/text_decoding.h"

#include <gtest/gtest.h>

#include "converters/sword/sword_entry.h"

namespace tamsel::sword {
namespace {

ConfigurationFields encoding(std::string value) {
    return {{"Encoding", {std::move(value)}}};
}

TEST(DecodeText, DecodesByTheModuleEncoding) {
    struct Case {
        ConfigurationFields fields;
        std::string_view bytes, text;
    };
    // Without an Encoding field the byte C3 becomes U+00C3, so the default is not UTF-8. Latin-1
    // is read as Windows-1252: 80 gives the euro sign, while 81 and 8D, unassigned there, become
    // the control characters of the same number. A byte order mark overrides Latin-1 and is
    // removed, but under UTF-8 it stays in the text. One closing NUL is dropped, not more. Rows
    // with NULs give their length, since a plain literal would end at the first one.
    Case const cases[] = {
        {{}, "\xC3", "\xC3\x83"},
        {encoding(""), "caf\xE9", "caf\xC3\xA9"},
        {encoding("Latin-1"), "\x80\x81\x8D\x9F\xFF",
         "\xE2\x82\xAC\xC2\x81\xC2\x8D\xC5\xB8\xC3\xBF"},
        {encoding("WINDOWS-1252"), "\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},
        {encoding("Latin-1"), "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9"},
        // UTF-16 text keeps its last character; its terminator is a whole zero code unit.
        {encoding("Latin-1"), std::string_view("\xFF\xFEh\0i\0", 6), "hi"},
        {encoding("Latin-1"), std::string_view("\xFF\xFEh\0i\0\0\0", 8), "hi"},
        {encoding("Latin-1"), std::string_view("\xFE\xFF\0h\0i\0\0", 8), "hi"},
        {encoding("Latin-1"), std::string_view("\xFF\xFEh\0i\0\0", 7), "hi"},
        {encoding("Latin-1"), std::string_view("caf\xE9\0", 5), "caf\xC3\xA9"},
        {encoding("UTF-8"), "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {encoding("utf8"), "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
         "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82"},
        {encoding("UTF-8"), std::string_view("text\0", 5), "text"},
        {encoding("UTF-8"), std::string_view("text\0\0", 6), std::string_view("text\0", 5)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto decoded = decode_text(c.fields, c.bytes);
        ASSERT_TRUE(decoded) << decoded.error().render();
        EXPECT_EQ(*decoded, c.text);
    }
}

TEST(DecodeText, RefusesBadUtf8AndUnknownEncodings) {
    struct Case {
        std::string encoding;
        std::string_view bytes, message;
    };
    // "Incomplete" means the text ends inside a character that could still be finished; "invalid"
    // means the next byte cannot continue it, and the count covers the bytes that fitted so far.
    // E2 82 before a bracket gives 2, F0 9F 98 gives 3. The surrogate ED A0, the overlong C0 and
    // F4 90, past U+10FFFF, give 1. Encoding names appear in lower case in the message, and Latin1
    // without its hyphen is not known.
    Case const cases[] = {
        // The final NUL goes first, so the lone lead byte ends the text.
        {"UTF-8", std::string_view("\xC3\0", 2),
         "Invalid Unicode text: incomplete utf-8 byte sequence from index 0"},
        {"UTF-8", "ab\xC3", "Invalid Unicode text: incomplete utf-8 byte sequence from index 2"},
        {"UTF-8", "a\xC3(", "Invalid Unicode text: invalid utf-8 sequence of 1 bytes from index 1"},
        {"UTF-8", "\xE2\x82(",
         "Invalid Unicode text: invalid utf-8 sequence of 2 bytes from index 0"},
        {"UTF-8", "\xF0\x9F\x98(",
         "Invalid Unicode text: invalid utf-8 sequence of 3 bytes from index 0"},
        {"UTF-8", "\xF0\x9F\x98",
         "Invalid Unicode text: incomplete utf-8 byte sequence from index 0"},
        {"UTF-8", "\xED\xA0\x80",
         "Invalid Unicode text: invalid utf-8 sequence of 1 bytes from index 0"},
        {"UTF-8", "\xC0\xAF",
         "Invalid Unicode text: invalid utf-8 sequence of 1 bytes from index 0"},
        {"UTF-8", "\xF4\x90\x80\x80",
         "Invalid Unicode text: invalid utf-8 sequence of 1 bytes from index 0"},
        {"UTF-8", "x\x80", "Invalid Unicode text: invalid utf-8 sequence of 1 bytes from index 1"},
        {"SCSU", "x", "Unsupported encoding: scsu"},
        {"Latin1", "x", "Unsupported encoding: latin1"},
        {"UTF-16", "x", "Unsupported encoding: utf-16"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto decoded = decode_text(encoding(c.encoding), c.bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().render(), c.message);
    }
}

TEST(DecodeRecord, MakesAnEntryWithItsReading) {
    auto entry =
        decode_record(encoding("UTF-8"), "Genesis 1:1",
                      "In the <w lemma=\"strong:H07225\">beginning</w>", "verse", "ot:10:42");
    ASSERT_TRUE(entry) << entry.error().render();
    EXPECT_EQ(entry->reference, "Genesis 1:1");
    EXPECT_EQ(entry->raw_markup, "In the <w lemma=\"strong:H07225\">beginning</w>");
    EXPECT_EQ(entry->reading.plain_text, "In the beginning");
    // The reading drops the leading zero of H07225, while raw_markup above keeps the number as
    // written.
    EXPECT_EQ(entry->reading.strongs, std::vector<std::string>{"H7225"});
    EXPECT_EQ(entry->kind, "verse");
    EXPECT_EQ(entry->source_location, "ot:10:42");

    // FF cannot occur in UTF-8. The decoding error comes through as it is, with neither the
    // reference nor the location added.
    auto bad = decode_record(encoding("UTF-8"), "x", "\xFF", "verse", "ot:0:1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().render(),
              "Invalid Unicode text: invalid utf-8 sequence of 1 bytes from index 0");
}

}  // namespace
}  // namespace tamsel::sword
