/*
 * Checks how dictionary keys are normalised and how the raw and compressed dictionary drivers turn
 * stored records into module entries. Each driver test writes dictionary files into a fresh work
 * tree, then calls load, which writes the configuration and runs the real module loader over both.
 * The data files must therefore be in place, and any damage done, before load is called. One table
 * expects the same entries from three drivers, the other expects an exact error message for each
 * kind of damage.
 */
#include "converters/sword/dictionary_drivers.h"

#include <functional>

#include <gtest/gtest.h>

#include "base/text.h"
#include "converters/sword/module_drivers.h"
#include "module_builder.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;
using testing::DictionaryRecord;
using testing::WorkTree;

// Path and file name stem together: the drivers' files are this prefix plus .dat, .idx or .zdx.
// The configuration's DataPath and the files written must agree on it.
constexpr std::string_view data_prefix = "modules/lexdict/test/dict";

Result<SwordModule> load(WorkTree const& tree, std::string_view driver,
                         std::string_view extra = "") {
    // The driver name goes into ModDrv as given. The tests pass both "RawLD" and "rawld", so the
    // loader has to accept either case.
    return load_sword_module(testing::write_configuration(
        tree, "test", "Test",
        "DataPath=./" + std::string(data_prefix) + "\nModDrv=" + std::string(driver) +
            "\nCompressType=ZIP\n" + std::string(extra)));
}

TEST(DictionaryKey, TrimsAndUpperCases) {
    ConfigurationFields const folded;
    // Keys are folded to upper case unless the configuration says otherwise, so the empty field
    // set above is the folding case.
    ConfigurationFields const exact{{"CaseSensitiveKeys", {"True"}}};
    struct Case {
        // Held by reference, so both field sets must outlive the table.
        ConfigurationFields const& fields;
        std::string_view key, expected;
    };
    // Trimming goes in one fixed order. In the fourth row the outer blanks go first, then both
    // backslashes, then the blank they uncovered, leaving "ABEL". In the fifth the last backslash
    // and the blank before it go, but the next backslash stays because the run is not looked for
    // twice.
    Case const cases[] = {
        {folded, "aaron", "AARON"},      {exact, "aaron", "aaron"},
        {folded, "straße", "STRASSE"},   {folded, "  abel \\\\ ", "ABEL"},
        {folded, "\u00A0x\\ \\", "X\\"},  // one run of backslashes, then the blanks
        {exact, " Zoar\\", "Zoar"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(dictionary_key(c.fields, c.key), c.expected);
    }
}

TEST(DictionaryDrivers, EveryDriverReadsKeysTextsAndLinks) {
    // Links are resolved by normalised key: "@LINK  father " finds FATHER despite the extra
    // blanks, and "Aaron's rod" reaches it in two steps through ABBA.
    std::vector<DictionaryRecord> const records{
        {"aaron", "The first priest."}, {"Abba", "@LINK  father "}, {"FATHER", "old"},
        {"father", "Parent."},          {"Zoar", "@link aaron"},    {"Aaron's rod", "@LINK abba"},
    };
    struct Case {
        std::string_view driver;
        std::string_view aaron_location, father_location;
    };
    // Raw locations are offset and length: "aaron", one separator byte and 17 bytes of text make
    // 23. The next two records take 19 and 10 bytes, so the second father starts at 52. Compressed
    // locations are block and entry number.
    Case const cases[] = {
        {"RawLD", "0:23", "52:14"},
        {"RawLD4", "0:23", "52:14"},
        {"zLD", "0:0", "0:3"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.driver);
        WorkTree tree("dictionary");
        testing::write_dictionary(tree, data_prefix, ascii_lowercase(c.driver), records);
        auto module = load(tree, c.driver);
        ASSERT_TRUE(module) << module.error().render();
        auto const& entries = module->entries;
        ASSERT_EQ(entries.size(), 6u);
        EXPECT_EQ(entries[0].reference, "AARON");
        EXPECT_EQ(entries[0].raw_markup, "The first priest.");
        EXPECT_EQ(entries[0].source_location, c.aaron_location);
        // Two entries with one key both stay; a link to that key finds the later one.
        EXPECT_EQ(entries[2].reference, "FATHER");
        EXPECT_EQ(entries[3].reference, "FATHER");
        // A linked entry keeps its own reference but takes the text, reading and location of the
        // record at the end of the chain.
        for (std::size_t link : {1u, 5u}) {
            EXPECT_EQ(entries[link].kind, "entry");
            EXPECT_EQ(entries[link].raw_markup, "Parent.");
            EXPECT_EQ(entries[link].reading.plain_text, "Parent.");
            EXPECT_EQ(entries[link].source_location, c.father_location);
        }
        EXPECT_EQ(entries[1].reference, "ABBA");
        EXPECT_EQ(entries[5].reference, "AARON'S ROD");
        // The marker is case-sensitive.
        EXPECT_EQ(entries[4].raw_markup, "@link aaron");
    }
}

TEST(DictionaryDrivers, BrokenDictionariesGiveTheirMessages) {
    struct Case {
        std::string_view label;
        std::string_view driver;
        std::vector<DictionaryRecord> records;
        // A std::function rather than a plain function pointer, because some of the lambdas
        // capture base.
        std::function<void(WorkTree const&)> damage;
        std::string_view message;
    };
    auto const nothing = [](WorkTree const&) {};
    std::string const base = "library/" + std::string(data_prefix);
    // Offsets and sizes follow the stored layout. In the compressed case each .dat record is a
    // one-byte key, a separator, a four-byte block number and a four-byte entry number, 10 bytes
    // in all, so the second record's entry number lies at 10 + 6. The index lengths 7 and 9 are no
    // whole number of index records, while 12 zero bytes are whole records of length zero, which
    // are passed over until no entry is left.
    Case const cases[] = {
        {"broken link", "rawld", {{"A", "@LINK B"}}, nothing, "Broken dictionary link"},
        {"link to itself", "rawld", {{"A", "@LINK a"}}, nothing, "Cyclic dictionary link"},
        {"links to each other",
         "zld",
         {{"A", "@LINK B"}, {"B", "@LINK A"}},
         nothing,
         "Cyclic dictionary link"},
        {"no key separator",
         "rawld4",
         {{"A", "x"}},
         [&](WorkTree const& tree) { testing::overwrite(tree.root() / (base + ".dat"), 1, "-"); },
         "Dictionary record has no key separator"},
        {"truncated index",
         "rawld",
         {{"A", "x"}},
         [&](WorkTree const& tree) { tree.write(base + ".idx", std::string(7, '\0')); },
         "Truncated dictionary index"},
        {"truncated block index",
         "zld",
         {{"A", "x"}},
         [&](WorkTree const& tree) { tree.write(base + ".zdx", std::string(9, '\0')); },
         "Truncated dictionary block index"},
        {"entry past the block's count",
         "zld",
         {{"A", "x"}, {"B", "y"}},
         [&](WorkTree const& tree) {
             // The second record names entry 2 of a block of two.
             testing::overwrite(tree.root() / (base + ".dat"), 10 + 6, testing::u32_le(2));
         },
         "Dictionary entry exceeds block count"},
        {"record past the data",
         "rawld",
         {{"A", "x"}},
         [&](WorkTree const& tree) { tree.write(base + ".dat", "A"); },
         "Index outside data: offset 0, length 3, available 1"},
        {"only empty records",
         "rawld",
         {},
         [&](WorkTree const& tree) { tree.write(base + ".idx", std::string(12, '\0')); },
         "Module contains no readable entries (missing or empty indexes)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        WorkTree tree("dictionary-broken");
        testing::write_dictionary(tree, data_prefix, c.driver, c.records);
        c.damage(tree);
        auto module = load(tree, c.driver);
        ASSERT_FALSE(module);
        EXPECT_EQ(module.error().render(), c.message);
    }
}

}  // namespace
}  // namespace tamsel::sword
