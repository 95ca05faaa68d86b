/*
 * Writes small verse modules to disk, loads them with load_sword_module and checks the entries or
 * the error message. Each test first has write_verse_testament lay down the index and data files,
 * then calls load, which adds a configuration naming the driver and any extra settings. A record
 * is placed by its position in the numbering, and the tests check that this position comes back as
 * the right reference. The driver and block letter given to the builder must agree with the
 * configuration, or the loader looks for other files.
 */
#include "converters/sword/verse_drivers.h"

#include <functional>

#include <gtest/gtest.h>

#include "base/text.h"
#include "converters/sword/module_drivers.h"
#include "module_builder.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;
using testing::VerseFiles;
using testing::VerseRecord;
using testing::WorkTree;

// The data path is fixed and has to match the folder the builder writes to. Lines in extra must
// bring their own line feeds.
std::string configuration_lines(std::string_view driver, std::string_view extra = "") {
    return "DataPath=./modules/texts/test/\nModDrv=" + std::string(driver) +
           "\nCompressType=ZIP\n" + std::string(extra);
}

// Writes the configuration on each call, so one tree can be loaded several times under different
// settings. The verse files have to be in place before the call.
Result<SwordModule> load(WorkTree const& tree, std::string_view driver,
                         std::string_view extra = "") {
    return load_sword_module(
        testing::write_configuration(tree, "test", "Test", configuration_lines(driver, extra)));
}

// The last position of the KJV New Testament is Revelation of John 22:21.
constexpr std::size_t last_new_testament_position = 8245;

TEST(VerseDrivers, EveryVariantReadsKeysKindsAndLocations) {
    struct Case {
        std::string_view driver;
        std::string_view kind;
        std::string_view location;  // of Matthew 1:1
    };
    // Raw drivers give testament, offset and size: "Verse" lies behind "intro" and "ch1", so it
    // starts at 5 + 3 = 8 and is 5 bytes long. Compressed drivers put the block before the offset:
    // with two records per block, "intro" and "ch1" fill block 0 and "Verse" opens block 1 at
    // offset 0.
    Case const cases[] = {
        {"RawText", "verse", "nt:8:5"},     {"rawtext4", "verse", "nt:8:5"},
        {"RawCom", "commentary", "nt:8:5"}, {"rawcom4", "commentary", "nt:8:5"},
        {"zText", "verse", "nt:1:0:5"},     {"zText4", "verse", "nt:1:0:5"},
        {"zCom", "commentary", "nt:1:0:5"}, {"zCom4", "commentary", "nt:1:0:5"},
    };
    // Position 2 is the introduction to the book, 3 that to the chapter and 4 the first verse.
    // Positions not listed have no text and yield no entry, so exactly five entries are expected.
    std::vector<VerseRecord> const records{
        {.position = 2, .text = "intro"},
        {.position = 3, .text = "ch1"},
        {.position = 4, .text = "Verse"},
        {.position = 5, .text = "", .same_as_previous = true},
        {.position = last_new_testament_position, .text = "Amen"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.driver);
        WorkTree tree("verse-drivers");
        // The builder gets the name in lower case while the configuration keeps the spelling of
        // the row, which also shows that the case of ModDrv does not matter.
        std::string driver = ascii_lowercase(c.driver);
        testing::write_verse_testament(
            tree, {.driver = driver, .testament = "nt", .records_per_block = 2}, records);
        auto module = load(tree, c.driver);
        ASSERT_TRUE(module) << module.error().render();
        auto const& entries = module->entries;
        // ASSERT and not EXPECT, because the lines below index into the entries.
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(entries[0].reference, "Matthew 0:0");
        EXPECT_EQ(entries[0].kind, "heading");
        EXPECT_EQ(entries[1].reference, "Matthew 1:0");
        EXPECT_EQ(entries[1].kind, "heading");
        EXPECT_EQ(entries[2].reference, "Matthew 1:1");
        EXPECT_EQ(entries[2].kind, c.kind);
        EXPECT_EQ(entries[2].raw_markup, "Verse");
        EXPECT_EQ(entries[2].source_location, c.location);
        // A record that shares its text with the one before shares its location too.
        EXPECT_EQ(entries[3].reference, "Matthew 1:2");
        EXPECT_EQ(entries[3].raw_markup, "Verse");
        EXPECT_EQ(entries[3].source_location, entries[2].source_location);
        EXPECT_EQ(entries[4].reference, "Revelation of John 22:21");
        EXPECT_EQ(entries[4].reading.plain_text, "Amen");
    }
}

// The convert command loads without reading the markup: the same records, no readings.
TEST(VerseDrivers, RecordsLoadedUnreadKeepTheirText) {
    WorkTree tree("verse-unread");
    testing::write_verse_testament(tree, {.driver = "ztext", .testament = "nt"},
                                   {{.position = 4, .text = "<w lemma='strong:G1'>Verse</w>"}});
    auto configuration =
        testing::write_configuration(tree, "test", "Test", configuration_lines("zText"));
    // Both loads use the same configuration file, so the reading mode is the only difference
    // between them.
    auto read = load_sword_module(configuration);
    auto unread = load_sword_module(configuration, RecordReading::Skipped);
    ASSERT_TRUE(read && unread);
    ASSERT_EQ(unread->entries.size(), 1u);
    EXPECT_EQ(read->entries[0].reading.plain_text, "Verse");
    EXPECT_EQ(unread->entries[0].reference, read->entries[0].reference);
    EXPECT_EQ(unread->entries[0].raw_markup, read->entries[0].raw_markup);
    EXPECT_EQ(unread->entries[0].source_location, read->entries[0].source_location);
    EXPECT_TRUE(unread->entries[0].reading.plain_text.empty());
    EXPECT_TRUE(unread->entries[0].reading.strongs.empty());
}

TEST(VerseDrivers, TestamentHeadingsAndBlockTypes) {
    WorkTree tree("verse-blocks");
    // The letter b goes into the file names and has to fit the BOOK setting below.
    VerseFiles files{.driver = "ztext", .testament = "ot", .block_letter = 'b'};
    testing::write_verse_testament(tree, files,
                                   {{.position = 0, .text = "Old"}, {.position = 4, .text = "In"}});
    files.testament = "nt";
    testing::write_verse_testament(tree, files, {{.position = 1, .text = "New"}});
    // BlockType BOOK names the files ot.bzv, ot.bzs and ot.bzz.
    auto module = load(tree, "zText", "BlockType=BOOK\nVersification=\n");
    // Positions 0 and 1 come before the first book and have no verse reference, so they get keys
    // that name the testament and the position. Old Testament entries come before those of the
    // New.
    ASSERT_TRUE(module) << module.error().render();
    ASSERT_EQ(module->entries.size(), 3u);
    EXPECT_EQ(module->entries[0].reference, "__heading__:ot:0");
    EXPECT_EQ(module->entries[0].kind, "heading");
    EXPECT_EQ(module->entries[1].reference, "Genesis 1:1");
    EXPECT_EQ(module->entries[2].reference, "__heading__:nt:1");
    EXPECT_EQ(module->entries[2].source_location, "nt:0:0:3");

    // The same files read as chapter blocks are missing, and so is every entry.
    auto chapters = load(tree, "zText");
    // A testament without files is skipped, as other tests here rely on; the load fails only
    // because neither testament gives an entry.
    ASSERT_FALSE(chapters);
    EXPECT_EQ(chapters.error().render(),
              "Module contains no readable entries (missing or empty indexes)");
}

TEST(VerseDrivers, OtherNumberingsKeyTheirPositions) {
    WorkTree tree("verse-numbering");
    // LXX's Old Testament has 32,941 positions; its first verse follows the introductions.
    testing::write_verse_testament(
        tree, {.driver = "rawtext", .testament = "ot", .positions = 32941},
        {{.position = 4, .text = "En arche"}, {.position = 32940, .text = "last"}});
    auto module = load(tree, "RawText", "Versification=LXX\n");
    ASSERT_TRUE(module) << module.error().render();
    ASSERT_EQ(module->entries.size(), 2u);
    EXPECT_EQ(module->entries[0].reference, "Genesis 1:1");
    // "En arche" is 8 bytes long and the first text in the data file.
    EXPECT_EQ(module->entries[0].source_location, "ot:0:8");
    EXPECT_EQ(module->entries[1].reference, "Odes 14:46");
    EXPECT_TRUE(load(tree, "RawText", "Versification=lxx\n"));
}

TEST(VerseDrivers, DamagedIndexesGiveTheirMessages) {
    struct Case {
        std::string_view label;
        std::string_view driver;
        // Rows with 0 get past the check on the index length, so the builder writes a full index
        // for them; other values set the number of records.
        std::size_t positions;
        std::vector<VerseRecord> records;
        std::string_view extra;
        // Runs on the finished files and overwrites a part of them.
        std::function<void(WorkTree const&)> damage;
        std::string_view message;
    };
    auto const nothing = [](WorkTree const&) {};
    // Without a suffix this is the data file of the raw drivers; vss is their index and czs the
    // block index of the compressed ones. The damage functions hold this string by reference, so
    // it has to outlive the table.
    std::string const base = "library/modules/texts/test/ot";
    // The Old Testament has 24115 positions in the default numbering, so 24116 records are one too
    // many. A raw index record takes 6 bytes and a block record 12; one byte more than a whole
    // number of them, as in 6 * 24115 + 1 or 13, makes the index truncated. In the row with text
    // past the data, the index still gives length 3 for "abc" after the file has shrunk to the two
    // bytes "ab".
    Case const cases[] = {
        {"one record too many",
         "rawtext",
         24116,
         {},
         "",
         nothing,
         "Verse index has 24116 records, numbering has 24115"},
        {"short and not empty",
         "rawtext",
         10,
         {{.position = 9, .text = "x"}},
         "",
         nothing,
         "Short nonempty verse index: 10 records, expected 24115"},
        {"unknown numbering",
         "rawtext",
         0,
         {{.position = 4, .text = "x"}},
         "Versification=NRSV\n",
         nothing,
         "unsupported versification: nrsv"},
        {"unknown block type",
         "rawtext",
         0,
         {{.position = 4, .text = "x"}},
         "BlockType=Paragraph\n",
         nothing,
         "Unknown block type"},
        {"truncated index",
         "rawtext",
         0,
         {{.position = 4, .text = "x"}},
         "",
         [&](WorkTree const& tree) { tree.write(base + ".vss", std::string(6 * 24115 + 1, '\0')); },
         "Truncated verse index"},
        {"text past the data",
         "rawtext",
         0,
         {{.position = 4, .text = "abc"}},
         "",
         [&](WorkTree const& tree) { tree.write(base, "ab"); },
         "Index outside data: offset 0, length 3, available 2"},
        {"truncated block index",
         "ztext",
         0,
         {{.position = 4, .text = "abc"}},
         "",
         [&](WorkTree const& tree) { tree.write(base + ".czs", std::string(13, '\0')); },
         "Truncated compressed-block index"},
        {"inflated length disagrees",
         "ztext",
         0,
         {{.position = 4, .text = "abc"}},
         "",
         [&](WorkTree const& tree) {
             // Byte 8 of the first block record holds the inflated length. The block inflates to
             // the 3 bytes of "abc", so a stored 4 disagrees.
             testing::overwrite(tree.root() / (base + ".czs"), 8, testing::u32_le(4));
         },
         "Decompressed block length disagrees with index"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // A new tree for each row keeps the damage of one from reaching the next.
        WorkTree tree("verse-damaged");
        testing::write_verse_testament(
            tree, {.driver = std::string(c.driver), .testament = "ot", .positions = c.positions},
            c.records);
        // Has to come between writing and loading, since the builder would replace the damaged
        // files.
        c.damage(tree);
        auto module = load(tree, c.driver, c.extra);
        ASSERT_FALSE(module);
        EXPECT_EQ(module.error().render(), c.message);
    }
}

TEST(VerseDrivers, ShortEmptyIndexAndMissingDataFile) {
    WorkTree tree("verse-short");
    // A short index of empty records contributes nothing, and its data file is not needed.
    testing::write_verse_testament(tree, {.testament = "ot", .positions = 10}, {});
    // Only the data file goes; the index of ten empty records stays, so the loader still has a
    // testament to look at.
    fs::remove(tree.root() / "library/modules/texts/test/ot");
    testing::write_verse_testament(tree, {.testament = "nt"}, {{.position = 4, .text = "x"}});
    auto module = load(tree, "RawText");
    ASSERT_TRUE(module) << module.error().render();
    ASSERT_EQ(module->entries.size(), 1u);
    EXPECT_EQ(module->entries[0].reference, "Matthew 1:1");

    // Beside a full index, the missing data file is a failure.
    fs::remove(tree.root() / "library/modules/texts/test/nt");
    auto missing = load(tree, "RawText");
    ASSERT_FALSE(missing);
    // Only a part of the message is compared, because the wording comes from the operating system.
    EXPECT_NE(missing.error().render().find("No such file"), std::string::npos)
        << missing.error().render();
}

}  // namespace
}  // namespace tamsel::sword
