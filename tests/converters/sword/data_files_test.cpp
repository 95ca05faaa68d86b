/*
 * Covers the step from a module's DataPath to usable bytes: path resolution, bounded file reads,
 * offset-checked slices, the compression check and zlib inflation. The DataFiles tests share a
 * fixture whose `library` folder holds plain files plus two symbolic links into `outside`, so
 * containment is tested on a real file system. The other suites work on strings in memory and need
 * no tree. Refusals are compared by their full rendered message, so the wording of an error is
 * part of what is fixed here.
 */
#include "converters/sword/data_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sword_fixtures.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;

// A field holds a list of values, so even the single DataPath is wrapped in a one-element list.
ConfigurationFields data_path(std::string value) {
    return {{"DataPath", {std::move(value)}}};
}

class DataFiles : public ::testing::Test {
  protected:
    testing::WorkTree tree{"data-files"};
    // Must stay below `tree`: its initializer calls `tree.root()`, and members are initialized in
    // declaration order.
    fs::path library = tree.root() / "library";
    void SetUp() override {
        tree.write("library/modules/texts/kjv/ot.vss", "index");
        // Makes the `strongs` directory exist while nothing in it is called `dict`, which the file
        // prefix case relies on.
        tree.write("library/modules/lexdict/strongs/present.idx", "index");
        // Lies beside the library, so `../outside` names something that exists and a refusal
        // cannot be explained by a missing target.
        tree.write("outside/ot.vss", "secret");
        // One link replaces a directory and the next a single file, so an escape can occur in the
        // middle of a path or at its last component.
        fs::create_symlink(tree.root() / "outside", library / "modules/texts/linked");
        fs::create_symlink(tree.root() / "outside/ot.vss", library / "modules/texts/kjv/nt.vss");
    }
};

TEST_F(DataFiles, ResolvesDataPathsInsideTheLibrary) {
    struct Case {
        std::string value;
    };
    Case const cases[] = {{"./modules/texts/kjv/"},
                          {"modules/texts/kjv"},
                          {"././modules/./texts/kjv/"},
                          // Dictionaries name a file prefix that is no file itself.
                          {"./modules/lexdict/strongs/dict"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto resolved = resolve_data_path(data_path(c.value), library);
        ASSERT_TRUE(resolved) << resolved.error().render();
        // Paths compare element by element, so `./` parts and a trailing slash must come back as
        // written, not normalized away.
        EXPECT_EQ(*resolved, library / c.value);
    }
    EXPECT_EQ(data_file_name(library / "modules/texts/kjv/" / "ot", ".vss"),
              library / "modules/texts/kjv/ot.vss");
    EXPECT_EQ(data_file_name(library / "modules/lexdict/strongs/dict", ".idx").filename(),
              "dict.idx");
}

TEST_F(DataFiles, RefusesDataPathsThatLeaveTheLibrary) {
    struct Case {
        ConfigurationFields fields;
        std::string message;
    };
    // One message serves for a missing field, a climb with `..`, an absolute path and the Windows
    // forms. Backslashes and `C:` are ordinary characters in a POSIX path, so std::filesystem does
    // not split on them and the resolver has to examine the text itself.
    std::string const outside = "Module DataPath must stay inside its library";
    // `modules/../../outside` returns to the library with the first `..` and leaves it with the
    // second. The two `linked` paths look harmless as text and are refused only because the link
    // is followed, even when the last component does not exist. `missing/dict` lacks its
    // directory, not just its last component as `strongs/dict` does, and so gives the system
    // error.
    Case const cases[] = {
        {{}, outside},
        {data_path(""), outside},
        {data_path("../outside/"), outside},
        {data_path("modules/../../outside"), outside},
        {data_path("modules\\..\\..\\outside"), outside},
        {data_path("/etc/"), outside},
        {data_path("\\\\server\\share"), outside},
        {data_path("C:modules"), outside},
        {data_path("./modules/texts/linked/"),
         "Module data escapes library through a symbolic link"},
        {data_path("./modules/texts/linked/dict"),
         "Module data escapes library through a symbolic link"},
        {data_path("./modules/missing/dict"), "No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto resolved = resolve_data_path(c.fields, library);
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error().render(), c.message);
    }
}

TEST_F(DataFiles, ReadsOnlyFilesInsideTheLibrary) {
    auto inside = read_module_file(library, library / "modules/texts/kjv/ot.vss");
    ASSERT_TRUE(inside) << inside.error().render();
    EXPECT_EQ(*inside, "index");

    struct Case {
        fs::path library, file;
        std::string message;
    };
    // The third path climbs from `kjv` through `texts`, `modules` and `library` to the tree root,
    // then enters `outside`. A missing library is reported with its path in front, while a missing
    // file gives the bare system error.
    Case const cases[] = {
        {library, library / "modules/texts/kjv/nt.vss", "Data file escapes module library"},
        {library, library / "modules/texts/linked/ot.vss", "Data file escapes module library"},
        {library, library / "modules/texts/kjv/../../../../outside/ot.vss",
         "Data file escapes module library"},
        {library, library / "modules/texts/kjv/missing.vss",
         "No such file or directory (os error 2)"},
        {library, library / "modules/texts", "Is a directory (os error 21)"},
        {tree.root() / "nowhere", library / "modules/texts/kjv/ot.vss",
         (tree.root() / "nowhere").string() + ": No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        auto read = read_module_file(c.library, c.file);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().render(), c.message);
    }
}

// Opening a pipe for reading normally blocks until a writer opens the other end, and none does
// here. A read that does not wait meets the end of the data at once, hence the empty result.
TEST_F(DataFiles, NamedPipeDoesNotHangTheRead) {
    auto pipe = library / "modules/texts/kjv/ot.bzz";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto read = read_module_file(library, pipe);
    ASSERT_TRUE(read) << read.error().render();
    EXPECT_EQ(*read, "");
}

// The limit is inclusive: `module_file_limit` bytes are read in full and one byte more is refused.
TEST_F(DataFiles, SizeLimitIsTestedFromBothSides) {
    auto at_limit = library / "modules/texts/kjv/at-limit";
    auto above_limit = library / "modules/texts/kjv/above-limit";
    for (auto [path, size] :
         {std::pair{at_limit, module_file_limit}, std::pair{above_limit, module_file_limit + 1}}) {
        // resize_file needs an existing file, so an empty one is created first; the tree takes
        // names relative to its root.
        tree.write(fs::relative(path, tree.root()).string(), "");
        fs::resize_file(path, size);  // sparse: no disk space is used
    }
    auto above = read_module_file(library, above_limit);
    ASSERT_FALSE(above);
    EXPECT_EQ(above.error().render(), "Module file exceeds size limit");
    auto at = read_module_file(library, at_limit);
    ASSERT_TRUE(at) << at.error().render();
    EXPECT_EQ(at->size(), module_file_limit);
}

TEST(BoundedAccess, ReadsLittleEndianValuesInsideTheData) {
    std::string bytes = "\x01\x02\x03\x04\x05";
    // The lowest offset is the least significant byte: offset 1 covers 02 03 04 05 and gives
    // 0x05040302, and offset 3 covers 04 05 and gives 0x0504.
    EXPECT_EQ(read_u32_le(bytes, 0).value(), 0x04030201u);
    EXPECT_EQ(read_u32_le(bytes, 1).value(), 0x05040302u);
    EXPECT_EQ(read_u16_le(bytes, 3).value(), 0x0504u);
    // Offset 5 is just past the last byte, which is a valid position as long as nothing is read
    // from it.
    EXPECT_EQ(data_slice(bytes, 5, 0).value(), "");
    EXPECT_EQ(data_slice(bytes, 1, 3).value(), "\x02\x03\x04");

    struct Case {
        // Lambdas without captures convert to this pointer type, so one table can hold both
        // readers. The number read is dropped, since only the error matters here.
        Result<std::string_view> (*read)(std::string_view, std::uint64_t);
        std::uint64_t offset;
        std::string message;
    };
    auto u32 = [](std::string_view b, std::uint64_t o) -> Result<std::string_view> {
        TRY(read_u32_le(b, o));
        return "";
    };
    auto u16 = [](std::string_view b, std::uint64_t o) -> Result<std::string_view> {
        TRY(read_u16_le(b, o));
        return "";
    };
    // Both of the first two cases end at 6, one byte past the five available: 2 + 4 and 4 + 2.
    Case const cases[] = {
        {u32, 2, "Index outside data: offset 2, length 4, available 5"},
        {u16, 4, "Index outside data: offset 4, length 2, available 5"},
        {u16, 0xFFFFFFFF, "Index outside data: offset 4294967295, length 2, available 5"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto read = c.read(bytes, c.offset);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().render(), c.message);
    }
    // Offsets and sizes from the file never wrap around.
    auto huge = data_slice(bytes, 0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().render(),
              "Index outside data: offset 4294967295, length 4294967295, available 5");
    // Summed in 32 bits, 2 + 0xFFFFFFFF would wrap to 1 and seem to lie inside the five bytes.
    auto past = data_slice(bytes, 2, 0xFFFFFFFF);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().render(),
              "Index outside data: offset 2, length 4294967295, available 5");
}

TEST(CheckCompression, AcceptsOnlyZip) {
    struct Case {
        ConfigurationFields fields;
        std::string message;  // empty when accepted
    };
    // Names match in any letter case, and the last value of a repeated key decides: `LZSS`
    // followed by `Zip` is accepted. A missing key is reported as LZSS, and a refused name is
    // echoed as written.
    Case const cases[] = {
        {{{"CompressType", {"ZIP"}}}, ""},
        {{{"CompressType", {"zip"}}}, ""},
        {{{"CompressType", {"LZSS", "Zip"}}}, ""},
        {{{"CompressType", {"LZSS"}}}, "Unsupported compression: LZSS"},
        {{}, "Unsupported compression: LZSS"},
        {{{"CompressType", {"ZIP", ""}}}, "Unsupported compression: LZSS"},
        {{{"CompressType", {"Bzip2"}}}, "Unsupported compression: Bzip2"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto checked = check_compression(c.fields);
        if (c.message.empty())
            EXPECT_TRUE(checked) << checked.error().render();
        else
            EXPECT_EQ(checked.error().render(), c.message);
    }
}

TEST(InflateBlock, InflatesZlibStreams) {
    std::string text(100000, 'x');
    // Puts 'a' at 0, 'h' at 7 and 'o' at 14 among the x's, so the text is not one plain run and
    // its content is tested as well as its length.
    for (std::size_t index = 0; index < text.size(); index += 7)
        text[index] = static_cast<char>('a' + index % 26);
    EXPECT_EQ(inflate_block(testing::deflate_bytes(text)).value(), text);
    EXPECT_EQ(inflate_block(testing::deflate_bytes("")).value(), "");
    // Bytes after the end of the stream are not looked at.
    EXPECT_EQ(inflate_block(testing::deflate_bytes("abc") + "junk").value(), "abc");
}

TEST(InflateBlock, OutputLimitIsTestedFromBothSides) {
    // Zero bytes compress to a tiny fraction of their size, so the limit has to apply to what
    // comes out, not to the length of the input.
    std::string at_limit(inflated_block_limit, '\0');
    auto inflated = inflate_block(testing::deflate_bytes(at_limit));
    ASSERT_TRUE(inflated) << inflated.error().render();
    EXPECT_EQ(inflated->size(), inflated_block_limit);
    // The same buffer grows to `inflated_block_limit` + 1, the smallest size that must be refused.
    at_limit.push_back('\0');
    auto above = inflate_block(testing::deflate_bytes(at_limit));
    ASSERT_FALSE(above);
    EXPECT_EQ(above.error().render(), "Decompressed block exceeds limit");
}

TEST(InflateBlock, RefusesBrokenStreams) {
    std::string good = testing::deflate_bytes(std::string(5000, 'a') + "bcdefgh");
    std::string bad_data = good;
    // A zlib stream starts with a two-byte header, so index 4 falls in the deflate data behind it.
    // The exact message depends on the bytes this text compresses to.
    bad_data[4] = static_cast<char>(bad_data[4] ^ 0xFF);
    std::string bad_checksum = good;
    // The stream ends in a four-byte checksum of the text. Changing its last byte leaves the data
    // intact, so the error shows only after everything has been inflated.
    bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 0x01);
    struct Case {
        std::string bytes, message;
    };
    // A zlib header read as a big-endian 16-bit number must be divisible by 31. "pl" is 0x706C, or
    // 28780, which leaves 12, so plain text fails at its first two bytes.
    Case const cases[] = {
        {"", "Invalid compressed block: unexpected end of stream"},
        {good.substr(0, good.size() / 2), "Invalid compressed block: unexpected end of stream"},
        {"plain text, not compressed", "Invalid compressed block: incorrect header check"},
        {bad_data, "Invalid compressed block: invalid code lengths set"},
        {bad_checksum, "Invalid compressed block: incorrect data check"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto inflated = inflate_block(c.bytes);
        ASSERT_FALSE(inflated);
        EXPECT_EQ(inflated.error().render(), c.message);
    }
}

}  // namespace
}  // namespace tamsel::sword
