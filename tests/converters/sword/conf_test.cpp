/*
 * Checks how a module's .conf file becomes a name and a set of fields, each field holding a list
 * of values. The tests take the stages one at a time: parsing text, looking up a value, decoding
 * raw bytes to UTF-8, and then reading whole files from disk, which also yields the library folder
 * the file belongs to.
 */
#include "converters/sword/conf.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sword_fixtures.h"

namespace tamsel::sword {
namespace {

using Values = std::vector<std::string>;

TEST(ParseConfiguration, ReadsSectionsKeysAndContinuedLines) {
    struct Case {
        std::string_view text;
        std::string name, key;
        Values values;
    };
    // A backslash at the end of a line joins the next one with nothing between, and comments or
    // blank lines do not end the wait for it. Only the first "=" splits key from value, so "A==b
    // =" gives "=b =". Keys and values lose outer spaces, Unicode ones included, but the section
    // name keeps its own.
    Case const cases[] = {
        {"[KJV]\nAbout=First part\\\n  second part\n", "KJV", "About", {"First partsecond part"}},
        {"[KJV]\nAbout=a\\\n# comment\n\n; another\nb\n", "KJV", "About", {"ab"}},
        {"[KJV]\nAbout=a\\\n\\\nb", "KJV", "About", {"ab"}},
        {"[]\n[KJV]\nA=1", "KJV", "A", {"1"}},
        {"Description = King James \n[KJV]", "KJV", "Description", {"King James"}},
        {"[KJV]\nLang=en\nLang=de", "KJV", "Lang", {"en", "de"}},
        {"[KJV]\r\nA=1\r\n", "KJV", "A", {"1"}},
        {"[KJV]\nA==b =", "KJV", "A", {"=b ="}},
        {"[ K J V ]\n a \u3000= \u00A0b", " K J V ", "a", {"b"}},
        {"[KJV]\nDataPath=", "KJV", "DataPath", {""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_configuration(c.text);
        ASSERT_TRUE(parsed) << parsed.error().render();
        EXPECT_EQ(parsed->name, c.name);
        EXPECT_EQ(parsed->fields.at(c.key), c.values);
    }
}

TEST(ParseConfiguration, RefusesBrokenAndLockedFiles) {
    struct Case {
        std::string_view text, message;
    };
    // The parser does not skip a byte order mark, so it spoils the section line. A continuation
    // that never arrives makes the file incomplete. CipherKey with an empty last value means a
    // locked module, even when an earlier value was not empty.
    Case const cases[] = {
        {"\xEF\xBB\xBF[KJV]\nA=1", "Invalid configuration line: \xEF\xBB\xBF[KJV]"},
        {"[KJV]\nno value here", "Invalid configuration line: no value here"},
        {"[KJV]\nA=b\\", "Incomplete module configuration"},
        {"[KJV]\nA=b\\\n# the continuation never comes", "Incomplete module configuration"},
        {"[]", "Incomplete module configuration"},
        {"A=1", "Incomplete module configuration"},
        {"", "Incomplete module configuration"},
        {"[KJV]\n[Other]", "Multiple module sections are not supported"},
        {"[KJV]\nCipherKey=", "Locked, not opened"},
        {"[KJV]\nCipherKey=abc\nCipherKey=", "Locked, not opened"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_configuration(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().render(), c.message);
    }
}

TEST(ConfigurationLookup, TakesTheLastValueAndTreatsEmptyAsAbsent) {
    // B shows that an empty last value hides the earlier "x" instead of falling back to it. Keys
    // are compared with case, so "a" does not find "A".
    ConfigurationFields fields{{"A", {"1", "2"}}, {"B", {"x", ""}}, {"C", {}}};
    EXPECT_EQ(lookup(fields, "A"), "2");
    EXPECT_EQ(lookup(fields, "B"), std::nullopt);
    EXPECT_EQ(lookup(fields, "C"), std::nullopt);
    EXPECT_EQ(lookup(fields, "a"), std::nullopt);
}

TEST(DecodeConfigurationBytes, ChoosesTheEncoding) {
    struct Case {
        std::string_view bytes, text;
    };
    // Valid UTF-8 passes unchanged, mark included. With the mark but a bad byte, the mark goes and
    // the byte becomes U+FFFD. With neither, the bytes are read as Windows-1252, where 0x80 is the
    // euro sign. The UTF-16 texts need explicit lengths because they contain zero bytes, and the
    // lone surrogate D83D becomes U+FFFD.
    Case const cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xEF\xBB\xBF"
         "A",
         "\xEF\xBB\xBF"
         "A"},
        {"\xEF\xBB\xBF"
         "caf\xE9",
         "caf\xEF\xBF\xBD"},
        {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        {std::string_view("\xFF\xFE[\0K\0]\0=\0\xE9\0", 12), "[K]=\xC3\xA9"},
        {std::string_view("\xFE\xFF\0[\0K\0]\xD8\x3D", 10), "[K]\xEF\xBF\xBD"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decode_configuration_bytes(c.bytes), c.text);
    }
}

TEST(ReadConfiguration, FindsTheLibraryTwoFoldersUp) {
    testing::WorkTree tree("conf");
    std::string text = "[KJV]\nDescription=King James\nDataPath=./modules/texts/kjv/\n";
    // Builds little-endian UTF-16 by hand: the mark, then a zero byte after each character, which
    // is enough because the text is plain ASCII.
    std::string utf16 = "\xFF\xFE";
    for (char c : text)
        utf16 += std::string{c, '\0'};
    auto utf8_path = tree.write("library/mods.d/kjv.conf", text);
    auto utf16_path = tree.write("other/mods.d/kjv16.conf", utf16);

    auto utf8 = read_configuration(utf8_path);
    ASSERT_TRUE(utf8) << utf8.error().render();
    EXPECT_EQ(utf8->library, std::filesystem::canonical(tree.root() / "library"));
    EXPECT_EQ(utf8->configuration.name, "KJV");
    auto wide = read_configuration(utf16_path);
    ASSERT_TRUE(wide) << wide.error().render();
    EXPECT_EQ(wide->configuration.fields, utf8->configuration.fields);

    // A link to the file is followed: the library is that of the real file.
    std::filesystem::create_directories(tree.root() / "elsewhere");
    std::filesystem::create_symlink(utf8_path, tree.root() / "elsewhere/link.conf");
    auto linked = read_configuration(tree.root() / "elsewhere/link.conf");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->library, utf8->library);
}

TEST(ReadConfiguration, ReportsPathsAndSystemErrors) {
    testing::WorkTree tree("conf-errors");
    auto missing = tree.root() / "library/mods.d/missing.conf";
    std::filesystem::create_directories(tree.root() / "library/mods.d/folder.conf");
    // Resolved paths are expected for files that exist. The missing file cannot be resolved, so
    // its message carries the path as given.
    auto folder = std::filesystem::canonical(tree.root() / "library/mods.d/folder.conf");
    // A FIFO is refused at once rather than waited on for a writer.
    auto fifo = tree.root() / "library/mods.d/pipe.conf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fifo = std::filesystem::canonical(fifo);
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    // The last two paths are too short to hold library/mods.d/module.conf. They are refused for
    // that shape, although both are directories and could have failed as such.
    Case const cases[] = {
        {missing, missing.string() + ": No such file or directory (os error 2)"},
        {folder, folder.string() + ": Is a directory (os error 21)"},
        {fifo, fifo.string() + ": Not a regular file"},
        {"/", "Expected library/mods.d/module.conf"},
        {"/tmp", "Expected library/mods.d/module.conf"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto read = read_configuration(c.path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().render(), c.message);
    }
}

}  // namespace
}  // namespace tamsel::sword
