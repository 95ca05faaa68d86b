/*
 * Builds small gzipped tar archives of module configurations, or reads a saved real one, and
 * checks which modules the parser turns into catalogue entries. A module is offered only if its
 * driver, licence, name and lack of a cipher key allow it; the rest are dropped without an error.
 * Damage, excess size, text that is not UTF-8 and a list with no usable module fail the whole
 * parse. Entries keep the order of the archive, so the tests can address them by position.
 */
#include "app/book_downloads/catalog/crosswire_list.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/app/book_downloads/archive_fixtures.h"

namespace tamsel::testing {
namespace {

using namespace book_downloads;

// Never contacted: the parser only puts it in front of the download addresses it builds.
constexpr std::string_view archive = "https://sword.example";

// The defaults describe a module that qualifies, so a case changes just the part it is about. The
// extra lines come last, after the driver and the licence, and must end in a line break of their
// own.
std::string conf(std::string_view name, std::string_view extra = "",
                 std::string_view licence = "Public Domain", std::string_view driver = "zText") {
    return "[" + std::string(name) + "]\nModDrv=" + std::string(driver) +
           "\nDistributionLicense=" + std::string(licence) + "\n" + std::string(extra);
}

Result<Catalogue> parse(std::vector<TarMember> const& members) {
    return parse_crosswire_list(tar_gz(members), archive);
}

TEST(CrossWireList, OffersTheFreeSupportedModulesOfTheRealList) {
    auto body = platform::read_file(TAMSEL_SHARED_DATA "/samples/crosswire/mods.d.tar.gz");
    ASSERT_TRUE(body);
    auto entries = parse_crosswire_list(*body, archive);
    ASSERT_TRUE(entries) << entries.error().render();
    std::vector<std::string> ids;
    for (auto const& entry : *entries)
        ids.push_back(entry.id);
    // 71 configurations: the general books, the locked-down and the unfree ones stay out.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "crosswire-2tgreek", "crosswire-acdcref", "crosswire-hebntfd",
                       "crosswire-invstrongsrealgreek", "crosswire-invstrongsrealhebrew",
                       "crosswire-navelinked", "crosswire-peshittavocalized", "crosswire-rccv",
                       "crosswire-swefb1998", "crosswire-tischmorph", "crosswire-vines",
                       "crosswire-webster1828", "crosswire-websterslinked", "crosswire-wh2006"}));
    // Positions follow the list of ids above: 2 is hebntfd, 3 invstrongsrealgreek, 1 acdcref, 7
    // rccv and 8 swefb1998.
    auto const& hebrew = entries->at(2);
    EXPECT_EQ(hebrew.direction, "rtl");
    EXPECT_EQ(hebrew.language, "he");
    EXPECT_EQ(hebrew.kind, "bible");
    EXPECT_EQ(hebrew.size, 17562034u);
    EXPECT_EQ(hebrew.url, "https://sword.example/ftpmirror/pub/sword/packages/rawzip/HebNTFD.zip");
    EXPECT_EQ(hebrew.source_id, "HebNTFD");
    EXPECT_EQ(hebrew.size_note, "Installed size reported by source");
    EXPECT_EQ(entries->at(3).kind, "lexicon");
    EXPECT_EQ(entries->at(1).kind, "dictionary");
    EXPECT_EQ(entries->at(7).size, std::nullopt);
    EXPECT_EQ(entries->at(8).licence, "Copyrighted; Permission to distribute granted to CrossWire");
}

TEST(CrossWireList, ReadsEachConfigurationByItsRules) {
    // Fifteen configurations and a folder, of which seven are offered. Dropped are the one with a
    // cipher key, even though the key is empty, the GPL one, the drivers zText4, zCom4 and
    // RawGenBook, the one without a driver, and the name with a dot. The lower-case kjv goes too,
    // because its id would equal that of KJV before it.
    auto entries = parse({
        {"mods.d/locked.conf", conf("Locked", "CipherKey=\n")},
        {"mods.d/spaced.conf", conf("Spaced", "", "  Public Domain  ")},
        {"mods.d/gpl.conf", conf("Gpl", "", "GPL")},
        {"mods.d/ztext4.conf", conf("Z4", "", "cc0", "zText4")},
        {"mods.d/zcom4.conf", conf("Zc4", "", "cc0", "zCom4")},
        {"mods.d/genbook.conf", conf("Gen", "", "cc0", "RawGenBook")},
        {"mods.d/nodriver.conf", "[NoDriver]\nDistributionLicense=cc0\n"},
        {"mods.d/badname.conf", conf("Bad.Name")},
        {"mods.d/greek.conf", conf("Greek", "Feature=GreekDef\n", "cc0", "RawLD4")},
        {"mods.d/spacedfeature.conf", conf("Dict", "Feature = GreekDef\n", "cc0", "zLD")},
        {"mods.d/lang.conf", conf("Lang", "Lang = grc\nDirection=rtol\nInstallSize=1,234\n")},
        {"mods.d/kjv.conf", conf("KJV",
                                 "Lang=en\r\nDirection=RtoL\r\nInstallSize=+1234\r\n"
                                 "SHA256=not checked\r\nVersion=2.1\r\n")},
        {"mods.d/kjv-lower.conf", conf("kjv", "Description=Second\n")},
        {"mods.d/minus.conf",
         conf("Minus", "InstallSize=-1\nDescription=First\nDescription=Last\n")},
        {"mods.d/empty.conf", conf("Empty", "InstallSize=\n")},
        {"mods.d/folder/", "", '5'},
    });
    ASSERT_TRUE(entries) << entries.error().render();
    std::vector<std::string> ids;
    for (auto const& entry : *entries)
        ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"crosswire-spaced", "crosswire-greek",
                                             "crosswire-dict", "crosswire-lang", "crosswire-kjv",
                                             "crosswire-minus", "crosswire-empty"}));
    auto const& spaced = entries->at(0);
    EXPECT_EQ(spaced.licence, "  Public Domain");  // the line itself is trimmed
    EXPECT_EQ(spaced.checksum, std::nullopt);
    // Feature=GreekDef makes a dictionary driver a lexicon. The next module writes the same key
    // with spaces around the equals sign, is not recognised, and stays a plain dictionary.
    EXPECT_EQ(entries->at(1).kind, "lexicon");
    EXPECT_EQ(entries->at(2).kind, "dictionary");
    // Three values that do not count: "Lang = grc" has a space before the equals sign, "rtol" is
    // not spelled "RtoL", and "1,234" is not a plain number. Each falls back to its default and
    // the module is still offered.
    auto const& lang = entries->at(3);
    EXPECT_EQ(lang.language, "");
    EXPECT_EQ(lang.direction, "ltr");
    EXPECT_EQ(lang.size, std::nullopt);
    // The lines end in carriage return and line feed, and the return must not end up in the
    // values. A leading plus is allowed in the size. The checksum is passed on as written, even
    // when it is no digest at all.
    auto const& kjv = entries->at(4);
    EXPECT_EQ(kjv.language, "en");
    EXPECT_EQ(kjv.direction, "rtl");
    EXPECT_EQ(kjv.size, 1234u);
    EXPECT_EQ(kjv.checksum, "not checked");
    EXPECT_EQ(kjv.version, "2.1");
    EXPECT_EQ(kjv.source_id, "KJV");
    EXPECT_EQ(kjv.url, "https://sword.example/ftpmirror/pub/sword/packages/rawzip/KJV.zip");
    // A negative size and, below, an empty one are both treated as unknown, not as zero. Of two
    // descriptions the last one wins.
    EXPECT_EQ(entries->at(5).size, std::nullopt);
    EXPECT_EQ(entries->at(5).name, "Last");
    EXPECT_EQ(entries->at(6).size, std::nullopt);
}

// The whole text has to match a known licence after trimming and lowering. A trailing full stop is
// enough to fail, and so is a space in "cc-by 4.0" where the accepted form has a hyphen.
// Non-commercial terms pass; the no-derivatives one does not.
TEST(CrossWireList, FreeLicencesAreTrimmedAndComparedInLowerCase) {
    for (std::string_view licence :
         {"CC0", " cc0-1.0 ", "PublicDomain", "Public Domain", "CC-BY", "cc-by-3.0", "CC-BY-4.0",
          "cc-by-sa", "cc-by-sa-3.0", "cc-by-sa-4.0", "cc-by-nc", "CC-BY-NC-SA",
          "Creative Commons: BY 4.0", "Creative Commons: BY-SA 4.0",
          "Copyrighted; Free distribution",
          "Copyrighted; Permission to distribute granted to CrossWire"}) {
        SCOPED_TRACE(licence);
        EXPECT_TRUE(is_free_licence(licence));
    }
    for (std::string_view licence : {"", "   ", "GPL", "CC-BY-ND", "Public domain.", "cc-by 4.0"}) {
        SCOPED_TRACE(licence);
        EXPECT_FALSE(is_free_licence(licence));
    }
}

TEST(CrossWireList, LimitsHoldFromBothSides) {
    // A valid configuration padded with spaces to exactly 1,000,000 bytes, so the accepted case
    // has a module to offer and one more space goes over the limit.
    std::string megabyte = conf("Big") + std::string(1'000'000 - conf("Big").size(), ' ');
    struct Case {
        char const* what;
        std::vector<TarMember> members;
        char const* message;  // null: accepted
    };
    // Twenty times 1,000,000 bytes is exactly the limit for the whole list. The members are
    // identical, and the repeats do not make the parse fail.
    std::vector<TarMember> twenty(20, TarMember{"a.conf", megabyte});
    std::vector<TarMember> twenty_and_a_byte = twenty;
    // The extra byte is in a member not named like a configuration, which shows that the total
    // covers such members as well.
    twenty_and_a_byte.push_back({"more", "x"});
    // The folder case carries no content and only declares 1,000,001 bytes in its header; the
    // declared size is enough to refuse it. Type '5' is a directory in tar.
    Case const cases[] = {
        {"an entry of the limit", {{"big.conf", megabyte}}, nullptr},
        {"one byte more",
         {{"big.conf", megabyte + " "}},
         "The CrossWire list has changed: oversized entry"},
        {"a folder declaring one byte more",
         {{"folder/", "", '5', 1'000'001}},
         "The CrossWire list has changed: oversized entry"},
        {"twenty megabytes in all", twenty, nullptr},
        {"and one byte more", twenty_and_a_byte, "The CrossWire list is too large"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto entries = parse(c.members);
        if (!c.message) {
            ASSERT_TRUE(entries) << entries.error().render();
            continue;
        }
        ASSERT_FALSE(entries);
        EXPECT_EQ(entries.error().render(), c.message);
    }
}

TEST(CrossWireList, FailsOnDamageAndWhenNothingQualifies) {
    // Both modules are well formed but neither may be offered. An empty result is reported as an
    // error, so that a changed list format does not pass for an empty catalogue.
    auto no_free =
        parse({{"a.conf", conf("A", "", "GPL")}, {"b.conf", conf("B", "CipherKey=x\n")}});
    ASSERT_FALSE(no_free);
    EXPECT_EQ(no_free.error().render(),
              "CrossWire changed its list, or no supported free books were found");

    // The byte E9 followed by a line break is not valid UTF-8. One such configuration fails the
    // whole list, and the message names the member to look for.
    auto latin1 = parse({{"mods.d/latin.conf", conf("Latin", "Description=Caf\xE9\n")}});
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().render(),
              "The CrossWire list holds a configuration that is not UTF-8: mods.d/latin.conf");

    auto good = tar_gz({{"a.conf", conf("A")}});
    // Cut in half, not compressed, and empty. The messages are only required to say something,
    // since their wording is not fixed here.
    for (auto damaged :
         {good.substr(0, good.size() / 2), std::string("not gzip at all"), std::string()}) {
        auto entries = parse_crosswire_list(damaged, archive);
        ASSERT_FALSE(entries);
        EXPECT_FALSE(entries.error().render().empty());
    }
}

}  // namespace
}  // namespace tamsel::testing
