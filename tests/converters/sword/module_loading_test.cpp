/*
 * Checks the path from a module's configuration to its entries: choose_driver gets field maps
 * directly, and load_module gets configuration files written into a work tree. Reading the data
 * files is replaced by callbacks, so the tests can see what a driver is given and which problem is
 * reported first. The callback of the fixture stores its input in members that the test reads
 * after the load. GoogleTest creates a new fixture for each test, so nothing captured in one
 * reaches the other.
 */
#include "converters/sword/module_loading.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "sword_fixtures.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;

TEST(ChooseDriver, KnowsTheTwelveDrivers) {
    struct Case {
        std::string_view value;
        DriverFamily family;
        bool compressed;
        std::size_t record_size;
    };
    // For the verse drivers a record is a 4-byte offset and a 2-byte size; the names ending in 4
    // widen the size to 4 bytes, and compression adds a 4-byte block number. So zText has 4 + 4 +
    // 2 = 10 and zText4 has 12. The mixed case of the values shows that it does not matter.
    Case const cases[] = {
        {"RawText", DriverFamily::VerseKeyed, false, 6},
        {"rawcom", DriverFamily::VerseKeyed, false, 6},
        {"RawText4", DriverFamily::VerseKeyed, false, 8},
        {"RawCom4", DriverFamily::VerseKeyed, false, 8},
        {"zText", DriverFamily::VerseKeyed, true, 10},
        {"zCom", DriverFamily::VerseKeyed, true, 10},
        {"zText4", DriverFamily::VerseKeyed, true, 12},
        {"zCom4", DriverFamily::VerseKeyed, true, 12},
        {"RawLD", DriverFamily::Dictionary, false, 6},
        {"RawLD4", DriverFamily::Dictionary, false, 8},
        {"zLD", DriverFamily::Dictionary, true, 8},
        {"RawGenBook", DriverFamily::GeneralBook, false, 4},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto driver = choose_driver({{"ModDrv", {std::string(c.value)}}});
        ASSERT_TRUE(driver) << driver.error().render();
        EXPECT_EQ(driver->name, ascii_lowercase(c.value));
        EXPECT_EQ(driver->family, c.family);
        EXPECT_EQ(driver->compressed, c.compressed);
        EXPECT_EQ(driver->index_record_size, c.record_size);
    }
    struct Refused {
        ConfigurationFields fields;
        std::string message;
    };
    // The last value of a repeated key counts, so "zText" followed by an empty value is refused
    // like a missing key. The message shows the lower-case name, not the written one.
    Refused const refused[] = {
        {{{"ModDrv", {"HREFCom"}}}, "Unsupported module driver: hrefcom"},
        {{}, "Unsupported module driver: "},
        {{{"ModDrv", {"zText", ""}}}, "Unsupported module driver: "},
    };
    for (auto const& r : refused) {
        auto driver = choose_driver(r.fields);
        ASSERT_FALSE(driver);
        EXPECT_EQ(driver.error().render(), r.message);
    }
}

class LoadModule : public ::testing::Test {
  protected:
    testing::WorkTree tree{"load"};

    // Every call writes the same path, so a case in a loop replaces the configuration of the one
    // before it.
    fs::path conf(std::string_view text) { return tree.write("library/mods.d/module.conf", text); }

    // A verse driver that records what it was given and returns `entries`.
    ModuleDrivers recording_drivers(std::vector<SwordEntry> entries) {
        // Only the verse callback is set. A module of another family finds no driver, which the
        // RawLD case further down relies on.
        ModuleDrivers drivers;
        // The entries are copied into the callback, but the fixture is captured by pointer, so the
        // drivers must not outlive the test.
        drivers.verse_keyed = [this, entries](DriverInput const& input) {
            seen_driver = input.driver.name;
            seen_data_path = input.data_path;
            seen_library = input.library;
            return Result<std::vector<SwordEntry>>(entries);
        };
        return drivers;
    }

    std::string seen_driver;
    fs::path seen_data_path, seen_library;
};

TEST_F(LoadModule, HandsTheChosenDriverItsFiles) {
    fs::create_directories(tree.root() / "library/modules/texts/kjv");
    // "About" appears twice to show that repeated keys collect their values in file order.
    auto path = conf(
        "[KJV]\nDataPath=./modules/texts/kjv/\nModDrv=zText\nCompressType=ZIP\n"
        "Lang=en\nAbout=a\nAbout=b\n");
    SwordEntry entry{.reference = "Genesis 1:1",
                     .raw_markup = "",
                     .reading = {},
                     .kind = "verse",
                     .source_location = ""};
    auto module = load_module(path, recording_drivers({entry}));
    ASSERT_TRUE(module) << module.error().render();
    // Resolved in the same way as the path in the result; a symbolic link in the temporary folder
    // would otherwise make equal folders compare as different.
    auto library = fs::canonical(tree.root() / "library");
    EXPECT_EQ(module->name, "KJV");
    EXPECT_EQ(module->library, library);
    EXPECT_EQ(module->fields.at("About"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(module->fields.begin()->first, "About");  // keys iterate in byte order
    ASSERT_EQ(module->entries.size(), 1u);
    EXPECT_EQ(module->entries[0].reference, "Genesis 1:1");
    EXPECT_EQ(seen_driver, "ztext");
    EXPECT_EQ(seen_library, library);
    // Path comparison goes element by element, so the "." and the trailing slash must be there:
    // the DataPath is joined as written, not normalized.
    EXPECT_EQ(seen_data_path, library / "./modules/texts/kjv/");
}

TEST_F(LoadModule, FailsWithTheFirstProblem) {
    fs::create_directories(tree.root() / "library/modules/texts/kjv");
    std::string const data = "DataPath=./modules/texts/kjv/\n";
    // One entry is enough to rule out the "no readable entries" failure, so the cases that carry
    // it must fail for another reason.
    SwordEntry entry{.reference = "Genesis 1:1",
                     .raw_markup = "",
                     .reading = {},
                     .kind = "verse",
                     .source_location = ""};
    struct Case {
        std::string text;
        std::vector<SwordEntry> entries;
        std::string message;
    };
    // Several cases hold more than one problem, and the message tells which check comes first. The
    // first has a CipherKey, a path outside the library and an unknown driver, and reports the
    // lock; without the key the path is reported, and with a good path the driver. A compressed
    // module without a CompressType is treated as LZSS. RawLD is a known driver, but is refused
    // because no callback is set for its family.
    Case const cases[] = {
        {"[KJV]\nCipherKey=\nDataPath=../x\nModDrv=nothing", {entry}, "Locked, not opened"},
        {"[KJV]\nDataPath=../x\nModDrv=nothing",
         {entry},
         "Module DataPath must stay inside its library"},
        {"[KJV]\n" + data + "ModDrv=HREFCom", {entry}, "Unsupported module driver: hrefcom"},
        {"[KJV]\n" + data, {entry}, "Unsupported module driver: "},
        {"[KJV]\n" + data + "ModDrv=zText\nCompressType=LZSS",
         {entry},
         "Unsupported compression: LZSS"},
        {"[KJV]\n" + data + "ModDrv=zText", {entry}, "Unsupported compression: LZSS"},
        {"[KJV]\n" + data + "ModDrv=RawLD", {entry}, "Unsupported module driver: rawld"},
        {"[KJV]\n" + data + "ModDrv=RawText",
         {},
         "Module contains no readable entries (missing or empty indexes)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto module = load_module(conf(c.text), recording_drivers(c.entries));
        ASSERT_FALSE(module);
        EXPECT_EQ(module.error().render(), c.message);
    }

    ModuleDrivers failing;
    // The return type is spelled out so that the callback yields the Result a driver must return,
    // whatever type failure itself has.
    failing.verse_keyed = [](DriverInput const&) -> Result<std::vector<SwordEntry>> {
        return failure("Truncated verse index");
    };
    auto module = load_module(conf("[KJV]\n" + data + "ModDrv=RawText"), failing);
    ASSERT_FALSE(module);
    // The error of the driver comes through unchanged, with no prefix added.
    EXPECT_EQ(module.error().render(), "Truncated verse index");
}

}  // namespace
}  // namespace tamsel::sword
