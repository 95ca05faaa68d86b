// Damaged and hostile modules: every fault gives its message, nothing crashes and nothing is
// read from outside the module's library.
#include <random>

#include <gtest/gtest.h>

#include "base/text.h"
#include "converters/sword/markup_reading.h"
#include "converters/sword/markup_scanner.h"
#include "sword_fixtures.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;

// Positions count from zero, so the slot starts at byte 4 * 10 = 40 of the index.
constexpr std::size_t genesis_1_1 = 4;  // the fifth position of a testament's index
constexpr std::size_t old_testament_slots = 24115;

// 45 bytes long, which is the length that the expected messages and the location below repeat.
std::string const verse_text = "In the <w lemma=\"strong:H07225\">beginning</w>";

// One ten-byte index slot: block number and offset in four bytes each, then the size in two. The
// offset counts within the inflated block, not within the file.
struct VerseRecord {
    std::uint32_t block = 0, offset = 0;
    std::uint16_t size = static_cast<std::uint16_t>(verse_text.size());
};
// One twelve-byte record of the block index, saying where a compressed block lies in the .bzz file
// and how long it is before and after inflation.
struct BlockEntry {
    std::uint32_t offset = 0, compressed = 0, inflated = 0;
};

// A compressed Old Testament of one verse, Genesis 1:1, whose parts a case may damage.
struct TinyModule {
    // Ends with a line feed so that a case can append further lines.
    std::string conf =
        "[Tiny]\nDataPath=./modules/texts/ztext/tiny/\nModDrv=zText\n"
        "CompressType=ZIP\nBlockType=BOOK\nEncoding=UTF-8\n";
    VerseRecord record;
    std::string text = verse_text;
    std::string compressed = testing::deflate_bytes(verse_text);
    // Takes its sizes from the compressed member, so it must stay declared after it. The sizes are
    // copied once: a case that later changes the length of compressed has to update
    // block.compressed itself.
    BlockEntry block{0, static_cast<std::uint32_t>(compressed.size()),
                     static_cast<std::uint32_t>(verse_text.size())};
    // Kept apart from the slot count so that a case can shorten the index without disturbing its
    // contents.
    std::size_t index_size = old_testament_slots * 10;

    void write(testing::WorkTree const& tree) const {
        // All slots but one stay zero. Ten bytes replace ten, so the positions after Genesis 1:1
        // do not shift.
        std::string index(old_testament_slots * 10, '\0');
        index.replace(genesis_1_1 * 10, 10,
                      testing::u32_le(record.block) + testing::u32_le(record.offset) +
                          testing::u16_le(record.size));
        // Cutting comes after the slot is filled, so a short index ends in the middle of a real
        // record and not in zeros.
        index.resize(index_size);
        std::string blocks = testing::u32_le(block.offset) + testing::u32_le(block.compressed) +
                             testing::u32_le(block.inflated);
        tree.write("library/mods.d/tiny.conf", conf);
        tree.write("library/modules/texts/ztext/tiny/ot.bzv", index);
        tree.write("library/modules/texts/ztext/tiny/ot.bzs", blocks);
        tree.write("library/modules/texts/ztext/tiny/ot.bzz", compressed);
    }
};

// Goes through the configuration file on disk rather than the struct, so damage to the DataPath
// takes effect. An error from either step is handed back as it is.
Result<SwordEntry> read_genesis(testing::WorkTree const& tree) {
    auto file = read_configuration(tree.root() / "library/mods.d/tiny.conf");
    if (!file)
        return failure(file.error());
    return testing::read_compressed_verse(file->configuration.fields, file->library, "ot",
                                          genesis_1_1);
}

// The control for the tests below: only if the undamaged module reads can their errors be put down
// to the damage. The location gives testament, block, offset and size.
TEST(HostileData, IntactFixtureReads) {
    testing::WorkTree tree("hostile");
    TinyModule{}.write(tree);
    auto entry = read_genesis(tree);
    ASSERT_TRUE(entry) << entry.error().render();
    EXPECT_EQ(entry->reference, "Genesis 1:1");
    EXPECT_EQ(entry->reading.plain_text, "In the beginning");
    EXPECT_EQ(entry->source_location, "ot:0:0:45");
}

TEST(HostileData, DamagedFilesGiveTheirMessages) {
    struct Case {
        std::string label;
        // Plain function pointers suffice because the lambdas capture nothing; verse_text is at
        // namespace scope.
        void (*damage)(TinyModule&);
        std::string message;
    };
    // The messages show which read failed. An index cut to 4 * 10 + 8 = 48 bytes still holds the
    // slot's block and offset, so reading the two-byte size at 48 is what fails. Block 0xFFFFFFFF
    // gives 4294967295 * 12 = 51539607540, which shows the product must be formed in more than 32
    // bits; wrapped, it could land inside the file. The appended DataPath goes down into modules
    // and up twice, which ends one level above the library.
    Case const cases[] = {
        {"truncated index", [](TinyModule& m) { m.index_size = genesis_1_1 * 10 + 8; },
         "Index outside data: offset 48, length 2, available 48"},
        {"offset past the end of the block", [](TinyModule& m) { m.record.offset = 1000; },
         "Index outside data: offset 1000, length 45, available 45"},
        {"huge length", [](TinyModule& m) { m.record.size = 0xFFFF; },
         "Index outside data: offset 0, length 65535, available 45"},
        {"block past the block index", [](TinyModule& m) { m.record.block = 0xFFFFFFFF; },
         "Index outside data: offset 51539607540, length 4, available 12"},
        {"compressed block past the block file",
         [](TinyModule& m) { m.block.compressed = 0xFFFFFFFF; },
         "Index outside data: offset 0, length 4294967295, available " +
             std::to_string(testing::deflate_bytes(verse_text).size())},
        {"block offset past the block file", [](TinyModule& m) { m.block.offset = 0xFFFFFFF0; },
         "Index outside data: offset 4294967280, length " +
             std::to_string(testing::deflate_bytes(verse_text).size()) + ", available " +
             std::to_string(testing::deflate_bytes(verse_text).size())},
        {"block that is not compressed", [](TinyModule& m) { m.compressed[0] = '!'; },
         "Invalid compressed block: incorrect header check"},
        {"cut compressed block",
         [](TinyModule& m) {
             m.compressed.resize(m.compressed.size() / 2);
             // Without this the read would stop at the bounds check of the block file, and the
             // unexpected end inside the stream would never be met.
             m.block.compressed = static_cast<std::uint32_t>(m.compressed.size());
         },
         "Invalid compressed block: unexpected end of stream"},
        {"text that is not UTF-8",
         [](TinyModule& m) {
             // Four bytes replace the first four, so the text still inflates to 45 bytes and the
             // record's size fits. The bad byte stands at index 3, as the message says.
             m.compressed = testing::deflate_bytes("abc\xFF" + verse_text.substr(4));
         },
         "Invalid Unicode text: invalid utf-8 sequence of 1 bytes from index 3"},
        {"data path out of the library",
         [](TinyModule& m) { m.conf += "DataPath=./modules/../../elsewhere/\n"; },
         "Module DataPath must stay inside its library"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        testing::WorkTree tree("hostile");
        TinyModule module;
        // Damage changes the struct before anything is written, unlike the link test below, which
        // alters files already on disk.
        c.damage(module);
        module.write(tree);
        auto entry = read_genesis(tree);
        ASSERT_FALSE(entry);
        EXPECT_EQ(entry.error().render(), c.message);
    }
}

TEST(HostileData, LinksOutOfTheLibraryAreNotFollowed) {
    struct Case {
        std::string label;
        void (*plant)(testing::WorkTree const&);
        std::string message;
    };
    // In the first two cases the data is moved and then linked from its old place, so it would
    // still read correctly through the link. Only the check on where the path really leads can
    // refuse it. The third case removes the file, and its message is the system's own for error 2.
    Case const cases[] = {
        {"data file linked to a file outside",
         [](testing::WorkTree const& tree) {
             auto blocks = tree.root() / "library/modules/texts/ztext/tiny/ot.bzz";
             fs::rename(blocks, tree.root() / "outside.bzz");
             fs::create_symlink(tree.root() / "outside.bzz", blocks);
         },
         "Data file escapes module library"},
        {"data folder linked to a folder outside",
         [](testing::WorkTree const& tree) {
             auto folder = tree.root() / "library/modules/texts/ztext/tiny";
             fs::rename(folder, tree.root() / "outside");
             fs::create_symlink(tree.root() / "outside", folder);
         },
         "Module data escapes library through a symbolic link"},
        {"missing data file",
         [](testing::WorkTree const& tree) {
             fs::remove(tree.root() / "library/modules/texts/ztext/tiny/ot.bzz");
         },
         "No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        testing::WorkTree tree("hostile-links");
        TinyModule{}.write(tree);
        c.plant(tree);
        auto entry = read_genesis(tree);
        ASSERT_FALSE(entry);
        EXPECT_EQ(entry.error().render(), c.message);
    }
}

// Random records built from the pieces that break tolerant scanners: unbalanced quotes,
// unterminated comments and character data, nested notes, headings and variants, long and
// broken character references, and bytes that are not UTF-8.
std::string hostile_record(std::mt19937& random) {
    // Neighbouring pieces may join into whole constructs: "&#x", "1F600" and ";" make a complete
    // character reference, and the two sync pieces one tag with an unquoted value. No piece starts
    // with a UTF-8 continuation byte, so the cut sequences can never be completed by chance and
    // always make the record invalid.
    static std::string_view const pieces[] = {
        "<",
        ">",
        "</",
        "/>",
        "'",
        "\"",
        "&",
        ";",
        "&#x",
        "&#",
        "1F600",
        "&amp;",
        "&nbsp;",
        "<!--",
        "-->",
        "<![CDATA[",
        "]]>",
        "<?",
        "<!",
        " ",
        "\t",
        "\u00A0",
        "=",
        "word",
        "<note>",
        "</note>",
        "<note/>",
        "<RF>",
        "<Rf>",
        "<title>",
        "</title>",
        "<TS>",
        "<Ts>",
        "<script>",
        "</script>",
        "<seg type='x-variant' subtype='x-2'>",
        "<seg>",
        "</seg>",
        "<q who='Jesus'>",
        "<q>",
        "</q>",
        "<q who=\"#jesus\" sID='1'/>",
        "<FR>",
        "<Fr>",
        "<w lemma='strong:H07225 G",
        "morph='x'>",
        "</w>",
        "<WH430>",
        "<WT",
        "<sync type=",
        "Strongs value='G1'/>",
        "<p>",
        "<CM>",
        "<CL>",
        "<br/>",
        "\xFF",
        "\xC3",
        "\xE2\x80",
        "\xF0\x9F\x98\x80",
        "&verylongentityname;",
        "< ",
        "<<",
        ">>",
        "==",
        "//",
    };
    // The upper bound is included, hence the minus one.
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    // A count of zero is allowed and gives the empty record.
    std::uniform_int_distribution<int> length(0, 40);
    std::string record;
    for (int count = length(random); count > 0; --count)
        record += pieces[piece(random)];
    return record;
}

// Checks what must hold for a reading of whatever input, then does the same for each variant's own
// reading. The preprocessed text must belong to the same record as the reading, since the
// variants' raw text is looked up in it. Valid UTF-8 is demanded only when the input was valid, as
// broken bytes may pass through.
void expect_sound_reading(MarkupReading const& reading, std::string const& preprocessed,
                          bool valid_input) {
    // Tidy means no blanks at either end and no two spaces in a row.
    auto tidy = [](std::string const& text) {
        return text == trim(text) && text.find("  ") == std::string::npos;
    };
    EXPECT_TRUE(tidy(reading.plain_text)) << reading.plain_text;
    for (auto const& list : {reading.footnotes, reading.headings, reading.red_letter}) {
        for (auto const& text : list) {
            EXPECT_TRUE(tidy(text)) << text;
            if (valid_input) {
                EXPECT_TRUE(is_valid_utf8(text));
            }
        }
    }
    if (valid_input) {
        EXPECT_TRUE(is_valid_utf8(reading.plain_text));
    }
    // The ampersand is not in this set because the escapes themselves begin with one.
    EXPECT_EQ(reading.sanitized.find_first_of("<>\"'"), std::string::npos);
    for (auto const& variant : reading.variants) {
        // Searched for in the preprocessed record, not the original, because preprocessing can
        // rewrite text inside a variant, such as a lone "<" into "&lt;".
        EXPECT_NE(preprocessed.find(variant.raw_markup), std::string::npos);
        expect_sound_reading(variant.reading, preprocess_markup(variant.raw_markup), valid_input);
    }
}

TEST(HostileMarkup, RandomRecordsReadWithoutFaults) {
    // A fixed seed gives the same sequence on every run with the same standard library, so a
    // failing round can be repeated.
    std::mt19937 random(20261221);
    for (int round = 0; round < 100000; ++round) {
        std::string record = hostile_record(random);
        // Prints the generated record along with a failure, which is the quickest way to turn it
        // into a case of its own.
        SCOPED_TRACE(record);
        auto reading = tokenize_markup(record);
        expect_sound_reading(reading, preprocess_markup(record), is_valid_utf8(record));
        // EXPECT failures do not leave the loop, so without this one fault could be reported for
        // thousands of records.
        if (::testing::Test::HasFailure())
            break;
    }
}

}  // namespace
}  // namespace tamsel::sword
