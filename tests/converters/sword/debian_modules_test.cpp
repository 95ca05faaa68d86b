// Debian's packaged modules, copied into a work tree so that the installed files stay
// untouched. The packages are installed by scripts/setup; outside CI a machine without them
// skips these tests.
#include <cstdlib>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include "converters/sword/data_files.h"
#include "converters/sword/module_loading.h"
#include "converters/sword/numbering.h"
#include "sword_fixtures.h"
#include "tests/skip_outside_ci.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;

// The tests only look for `mods.d` here and copy from it; every module they read comes from the
// copy.
fs::path const installed = "/usr/share/sword";

// The copy is made once and shared by the whole suite. A null `tree` means that the packages are
// absent, so `library()` and the helpers built on it may run only after SetUp has checked the
// pointer.
class DebianModules : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Leaves `tree` null and the decision to SetUp, which runs before each test and can keep
        // its body from starting.
        if (!fs::exists(installed / "mods.d"))
            return;
        tree = std::make_unique<testing::WorkTree>("debian");
        // Without the recursive option only the files directly in the top folder would be copied,
        // not `mods.d` or the module data.
        fs::copy(installed, tree->root() / "sword", fs::copy_options::recursive);
    }
    // Destroys the tree while the test program is still running, not during the destruction of
    // static objects.
    static void TearDownTestSuite() { tree.reset(); }
    void SetUp() override {
        if (tree)
            return;
        SKIP_OUTSIDE_CI("the Debian module packages are not installed (sword-text-kjv and others)");
    }

    static fs::path library() { return tree->root() / "sword"; }
    // ASSERT macros need a function that returns void, so a failed read is recorded with EXPECT
    // and an empty configuration is returned. The calling test then goes on and may report further
    // failures that follow from the first.
    static ConfigurationFile configuration(std::string_view name) {
        auto file = read_configuration(library() / "mods.d" / (std::string(name) + ".conf"));
        EXPECT_TRUE(file) << file.error().render();
        return file.value_or(ConfigurationFile{});
    }
    // Turns a reference into its slot number within one testament, always by the KJV list,
    // whatever numbering the module itself declares. An unknown key gives the length of the list,
    // one past the last slot.
    static std::size_t position(std::string_view testament, std::string_view key) {
        auto keys = slot_key("KJV", testament).value();
        return static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    }
    // Reads one slot through the fixture reader, without `load_module`. As in `configuration`, a
    // failure is recorded and an empty entry returned.
    static SwordEntry verse(std::string_view module, std::string_view testament,
                            std::string_view key) {
        auto file = configuration(module);
        auto entry = testing::read_compressed_verse(file.configuration.fields, file.library,
                                                    testament, position(testament, key));
        EXPECT_TRUE(entry) << entry.error().render();
        return entry.value_or(SwordEntry{});
    }

    // Static because a new fixture object is created for each test, while the copy has to outlive
    // them all.
    static inline std::unique_ptr<testing::WorkTree> tree;
};

TEST_F(DebianModules, ConfigurationsLoad) {
    struct Case {
        std::string_view file, name, driver, description;
    };
    // File name and module name are listed separately because they can differ in letter case:
    // `tdavid.conf` declares `TDavid`.
    Case const cases[] = {
        {"engKJV2006eb", "engKJV2006eb", "ztext", "King James Version"},
        {"spaRV1909eb", "spaRV1909eb", "ztext", "Reina Valera 1909"},
        {"scofield", "Scofield", "zcom", "Scofield Reference Notes, 1917 Edition"},
        {"tdavid", "TDavid", "zcom4", "C. H. Spurgeon's Treasury of David"},
        {"strongsgreek", "StrongsGreek", "zld", "Strong's Greek Dictionary of Bible Words"},
        {"strongshebrew", "StrongsHebrew", "zld", "Strongs Real Hebrew Bible Dictionary"},
        {"nave", "Nave", "zld", "Nave's Topical Bible"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        auto file = configuration(c.file);
        EXPECT_EQ(file.configuration.name, c.name);
        // The configuration reports its library as a canonical path, so the expected side is
        // resolved too; a temporary folder reached through a link would otherwise compare unequal.
        EXPECT_EQ(file.library, fs::canonical(library()));
        auto driver = choose_driver(file.configuration.fields);
        ASSERT_TRUE(driver) << driver.error().render();
        EXPECT_EQ(driver->name, c.driver);
        EXPECT_TRUE(check_compression(file.configuration.fields));
        EXPECT_EQ(lookup(file.configuration.fields, "Description"), c.description);
    }
}

TEST_F(DebianModules, KingJamesVersesCarryStrongsNumbersAndWordsOfJesus) {
    auto genesis = verse("engKJV2006eb", "ot", "Genesis 1:1");
    EXPECT_EQ(genesis.kind, "verse");
    EXPECT_EQ(genesis.reading.plain_text, "In the beginning God created the heaven and the earth.");
    // Order counts and numbers carry no zero padding, so `H853` must stand between `H8064` and
    // `H776`.
    EXPECT_EQ(genesis.reading.strongs,
              (std::vector<std::string>{"H7225", "H430", "H1254", "H8064", "H853", "H776"}));
    // ASSERT stops the test here if the count is wrong, since the next line indexes the list.
    ASSERT_EQ(genesis.reading.words.size(), 6u);
    EXPECT_EQ(genesis.reading.words[1], (ReadingWord{"God", {"H430"}, {}}));
    EXPECT_TRUE(genesis.reading.red_letter.empty());

    auto john = verse("engKJV2006eb", "nt", "John 3:16");
    ASSERT_EQ(john.reading.red_letter.size(), 1u);
    // The whole verse is one red-letter span, so the span includes the paragraph sign that opens
    // the plain text.
    EXPECT_EQ(john.reading.red_letter[0], john.reading.plain_text);
    EXPECT_TRUE(
        john.reading.plain_text.starts_with("\u00B6 For God so loved the world, that he "
                                            "gave his only begotten Son,"));
    EXPECT_EQ(john.reading.strongs.size(), 22u);
    EXPECT_EQ(john.reading.strongs[3], "G25");  // written "strong:G0025"

    auto psalm = verse("engKJV2006eb", "ot", "Psalms 3:1");
    // The psalm's title is moved into the headings and must not appear again in the plain text,
    // which starts at "LORD".
    EXPECT_EQ(psalm.reading.headings,
              std::vector<std::string>{"A Psalm of David, when he fled from Absalom his son."});
    EXPECT_EQ(psalm.reading.plain_text,
              "LORD, how are they increased that trouble me! many are they that rise up against "
              "me.");
    // Verse 0 is a slot of its own that can be addressed like a verse, but its entry is of kind
    // `heading`.
    EXPECT_EQ(verse("engKJV2006eb", "ot", "Psalms 3:0").kind, "heading");
}

TEST_F(DebianModules, ReinaValeraVersesReadAsUtf8) {
    auto genesis = verse("spaRV1909eb", "ot", "Genesis 1:1");
    EXPECT_EQ(genesis.reading.plain_text, "EN el principio cri\u00F3 Dios los cielos y la tierra.");
    EXPECT_EQ(genesis.reading.strongs,
              (std::vector<std::string>{"H7225", "H1254", "H430", "H8064", "H776"}));
    auto john = verse("spaRV1909eb", "nt", "John 3:16");
    EXPECT_NE(john.reading.plain_text.find("ha dado \u00E1 su Hijo unig\u00E9nito"),
              std::string::npos);
    // The same verse is red in the King James module, so the marking has to come from the module's
    // markup and not from the reference.
    EXPECT_TRUE(john.reading.red_letter.empty());
}

TEST_F(DebianModules, CommentariesReadTheirHeadingsAndLongRecords) {
    auto scofield = verse("scofield", "ot", "Genesis 1:1");
    EXPECT_EQ(scofield.kind, "commentary");
    EXPECT_EQ(scofield.reading.headings, std::vector<std::string>{"Book Introduction - Genesis"});
    EXPECT_TRUE(scofield.reading.plain_text.starts_with(
        "Read first chapter of Genesis GENESIS is the book of beginnings."));

    // The wide index of this module holds a record of more than 65,535 bytes.
    auto psalm = verse("tdavid", "ot", "Psalms 23:1");
    // 65,535 is the largest length that 16 bits can hold, so a size cut down to 16 bits could not
    // pass.
    EXPECT_GT(psalm.raw_markup.size(), 65535u);
    EXPECT_EQ(psalm.reading.headings,
              (std::vector<std::string>{"Psalm 23 OVERVIEW", "EXPOSITION",
                                        "EXPLANATORY NOTES AND QUAINT SAYINGS",
                                        "HINTS TO THE VILLAGE PREACHER"}));
    EXPECT_TRUE(psalm.reading.plain_text.starts_with("There is no inspired title to this psalm"));
}

TEST_F(DebianModules, DictionaryEntriesRead) {
    struct Case {
        std::string_view module, key, plain_start;
    };
    // Keys are passed in the form the modules use: Strong's numbers padded to five digits and
    // without a letter, topics in capitals.
    Case const cases[] = {
        {"strongsgreek", "03056",
         "\u03BB\u03CC\u03B3\u03BF\u03C2 LO/GOS l\u00F3gos log'-os from G3004;"},
        // This configuration names no encoding but stores UTF-8 Hebrew, which is kept.
        {"strongshebrew", "07225", "\u05E8"},
        {"nave", "AARON", "\u2192 Lineage of Ex 6:16-20; Jos 21:4,10;"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.module);
        auto file = configuration(c.module);
        auto entry = testing::read_compressed_dictionary_entry(file.configuration.fields,
                                                               file.library, c.key);
        ASSERT_TRUE(entry) << entry.error().render();
        EXPECT_TRUE(entry->reading.plain_text.starts_with(c.plain_start))
            << entry->reading.plain_text.substr(0, 80);
    }
}

TEST_F(DebianModules, LoadModuleRunsItsDriverOverTheCopiedFiles) {
    ModuleDrivers drivers;
    // Only this driver is set, because the module under test is a `ztext` Bible. It returns a
    // single entry, which keeps the test on what `load_module` does around the driver: reading the
    // configuration, choosing the driver and passing on its entries.
    drivers.verse_keyed = [](DriverInput const& input) -> Result<std::vector<SwordEntry>> {
        std::vector<SwordEntry> entries;
        // Position 4 is the slot of Genesis 1:1, as the reference expected below confirms; slots 0
        // to 3 come before the first verse. TRY returns a read error from the lambda.
        entries.push_back(
            TRY(testing::read_compressed_verse(input.fields, input.library, "ot", 4)));
        return entries;
    };
    auto module = load_module(library() / "mods.d/engKJV2006eb.conf", drivers);
    ASSERT_TRUE(module) << module.error().render();
    EXPECT_EQ(module->name, "engKJV2006eb");
    EXPECT_EQ(module->fields.at("Versification"), std::vector<std::string>{"KJV"});
    ASSERT_EQ(module->entries.size(), 1u);
    EXPECT_EQ(module->entries[0].reference, "Genesis 1:1");

    // The World English Bible is numbered by a scheme that is not built in.
    auto web = configuration("engWEB2015eb");
    // The configuration itself loads without trouble; the refusal comes only when slot keys are
    // requested, and it names the scheme in lower case.
    auto keys = slot_key(lookup(web.configuration.fields, "Versification").value_or(""), "ot");
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error().render(), "unsupported versification: nrsva");
}

}  // namespace
}  // namespace tamsel::sword
