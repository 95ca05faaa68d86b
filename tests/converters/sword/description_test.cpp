/*
 * Checks how a module's configuration fields become its description: kind, Strong's prefix,
 * numbering scheme, licence text and a source line built from `manifest.json`. The plain mappings
 * run on field tables alone. The ModuleDescriptionTest cases need a folder on disk, because the
 * manifest is looked up beside the library folder. Such a test usually writes a manifest first and
 * then calls `describe_module` or `manifest_source` with a module name that must match the
 * manifest entry in letter case too. The last test applies the same steps to the configurations of
 * installed Debian packages.
 */
#include "converters/sword/description.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/skip_outside_ci.h"
namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;

// Has 64 hexadecimal digits, the length of a SHA-256 digest written as text. The refusal cases
// derive their bad digests from it by cutting or adding a character.
constexpr char const* checksum = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A work folder holding "library" (the module's library folder) beside "manifest.json".
class ModuleDescriptionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time in separate folders. The
        // removal below clears what an interrupted run with the same id may have left behind.
        m_folder = fs::temp_directory_path() /
                   ("tamsel-description-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "library");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void write_manifest(std::string_view text) const {
        // The temporary stream is closed at the end of this statement, so the manifest is complete
        // before the next call reads it. Opening it replaces the old content, which lets a loop
        // write a new manifest for each case.
        std::ofstream(m_folder / "manifest.json", std::ios::binary) << text;
    }
    // Writes one usable entry whose archive name repeats the module name, so `KJV` leads to
    // `KJV.zip` in the source line. The name goes into the JSON unescaped and must not contain
    // quotes or backslashes.
    void write_manifest_for(std::string_view name) const {
        write_manifest(std::string(R"([{"module": ")") + std::string(name) + R"(", "sha256": ")" +
                       checksum + R"(", "url": "https://example.org/packages/)" +
                       std::string(name) + R"(.zip"}])");
    }
    // Points at the library folder beside the manifest and leaves the entries empty, since the
    // expectations here depend only on name, fields and manifest.
    SwordModule module(std::string name, ConfigurationFields fields) const {
        return SwordModule{.name = std::move(name),
                           .library = m_folder / "library",
                           .fields = std::move(fields),
                           .entries = {}};
    }

    fs::path m_folder;
};

TEST(ModuleKind, FollowsDriverFeaturesAndCategory) {
    struct Case {
        ConfigurationFields fields;
        std::string_view kind, prefix;
    };
    // The driver gives the basic kind, and other fields refine it: a dictionary becomes a lexicon
    // or devotional through `Feature`, and a general book becomes a map through `Category`. The
    // category ignores letter case but must match as a whole, so `MAPS` gives a map and `Map` a
    // book. Only lexicons have a prefix.
    Case const cases[] = {
        {{{"ModDrv", {"zText"}}}, "bible", ""},
        {{{"ModDrv", {"RawText4"}}}, "bible", ""},
        {{{"ModDrv", {"zCom4"}}}, "commentary", ""},
        {{{"ModDrv", {"RawCom"}}}, "commentary", ""},
        {{{"ModDrv", {"zLD"}}}, "dictionary", ""},
        {{{"ModDrv", {"RawLD4"}}, {"Feature", {"GreekDef"}}}, "lexicon", "G"},
        // Every value of "Feature" counts, and Hebrew wins over Greek.
        {{{"ModDrv", {"RawLD"}}, {"Feature", {"GreekDef", "HebrewDef"}}}, "lexicon", "H"},
        {{{"ModDrv", {"zLD"}}, {"Feature", {"DailyDevotion"}}}, "devotional", ""},
        {{{"ModDrv", {"RawGenBook"}}, {"Category", {"Maps"}}}, "map", ""},
        {{{"ModDrv", {"RawGenBook"}}, {"Category", {"MAPS"}}}, "map", ""},
        {{{"ModDrv", {"RawGenBook"}}, {"Category", {"Map"}}}, "book", ""},
        {{{"ModDrv", {"RawGenBook"}}}, "book", ""},
        // Feature values compare exactly.
        {{{"ModDrv", {"zLD"}}, {"Feature", {"hebrewdef"}}}, "dictionary", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fields.at("ModDrv").front());
        EXPECT_EQ(module_kind(c.fields), c.kind);
        EXPECT_EQ(strongs_prefix(c.fields), c.prefix);
    }
}

TEST(ModuleVersification, MapsTheFourBuiltInNumberings) {
    struct Case {
        // Optional, so that a configuration without the key can be told apart from one that has it
        // with no text.
        std::optional<std::string> value;
        std::string_view scheme;
    };
    // Surrounding blanks, letter case and a leading `Bible.` do not count: " kjv\t" is read as KJV
    // and gives `eng`. The rest must match as a whole, so `kjva` is not taken for KJV. A value of
    // blanks alone is not treated as a missing key; like an unknown name it gets the scheme made
    // from the source.
    Case const cases[] = {
        {std::nullopt, "eng"},
        {"", "eng"},
        {"KJV", "eng"},
        {"Bible.KJV", "eng"},
        {" kjv\t", "eng"},
        {"LXX", "lxx"},
        {"Vulg", "vul"},
        {"Leningrad", "org"},
        {"Catholic", "source:drb"},
        {"kjva", "source:drb"},
        {"NRSVA", "source:drb"},
        {"bible.", "source:drb"},
        {"  ", "source:drb"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.value_or("(missing)"));
        ConfigurationFields fields;
        if (c.value)
            fields["Versification"] = {*c.value};
        // The second argument is the identifier that goes behind `source:` when the numbering is
        // not built in.
        EXPECT_EQ(module_versification(fields, "drb"), c.scheme);
    }
}

TEST(ModuleLicenceText, TakesAboutCopyrightAndLicenseKeysInByteOrder) {
    ConfigurationFields const fields = {
        {"ShortCopyright", {"not taken"}}, {"DistributionLicense", {"Public Domain"}},
        {"CopyrightHolder", {"Someone"}},  {"Copyright", {"1611", "1769", ""}},
        {"About", {"A \\par text"}},       {"about", {"lower case sorts after upper case"}},
        {"Description", {"not taken"}},
    };
    // Lines come in key order, not in the order written above, and each value of a repeated key
    // gets its own line, in the order in which it was given.
    std::vector<std::string> const expected = {
        "About: A \\par text", "Copyright: 1611",          "Copyright: 1769",
        "Copyright: ",         "CopyrightHolder: Someone", "DistributionLicense: Public Domain",
    };
    EXPECT_EQ(module_licence_text(fields), expected);
}

TEST_F(ModuleDescriptionTest, FillsTheMetadataFromTheConfiguration) {
    write_manifest_for("KJV");
    // Without an identifier in the last argument, the id is the module name in lower case.
    auto const described = describe_module(module("KJV", {{"ModDrv", {"zText"}},
                                                          {"Description", {"King James"}},
                                                          {"Lang", {"en_US"}},
                                                          {"Direction", {"RTOL"}},
                                                          {"Version", {"2.3"}},
                                                          {"TextSource", {"Public domain"}},
                                                          {"About", {"First", "Second"}}}),
                                           std::nullopt);
    ASSERT_TRUE(described) << described.error().render();
    // Several values are rewritten on the way: `en_US` becomes `en-US`, `RTOL` becomes `rtl`, and
    // the two `About` values become two lines of one string. The archive name is the last part of
    // the manifest's address, and the text source follows the checksum.
    ModuleDescription const expected{
        .id = "kjv",
        .kind = "bible",
        .title = "King James",
        .short_name = "KJV",
        .language = "en-US",
        .direction = "rtl",
        .versification = "eng",
        .licence = "About: First\nAbout: Second",
        .source = std::string("CrossWire archive KJV.zip; sha256=") + checksum + "; Public domain",
        .content_version = "2.3",
        .strongs_prefix = "",
    };
    EXPECT_EQ(*described, expected);
}

TEST_F(ModuleDescriptionTest, TakesDefaultsForMissingAndEmptyValues) {
    write_manifest_for("Drb");
    // The given identifier `douay` replaces the one made from the name. It also names the
    // numbering, because `Catholic` is not built in, so the result is `source:douay` and not
    // `source:drb`.
    auto const described = describe_module(
        module("Drb",
               {{"ModDrv", {"zText"}}, {"Description", {""}}, {"Versification", {"Catholic"}}}),
        "douay");
    ASSERT_TRUE(described) << described.error().render();
    EXPECT_EQ(described->id, "douay");
    // Without a usable description, the title falls back to the module name in its original letter
    // case.
    EXPECT_EQ(described->title, "Drb");
    EXPECT_EQ(described->language, "und");
    EXPECT_EQ(described->direction, "ltr");
    EXPECT_EQ(described->versification, "source:douay");
    EXPECT_EQ(described->content_version, "1");
    EXPECT_EQ(described->licence, unspecified_licence);
    // Without "TextSource" the source ends with its separator.
    EXPECT_EQ(described->source,
              std::string("CrossWire archive Drb.zip; sha256=") + checksum + "; ");
}

TEST_F(ModuleDescriptionTest, DirectionIsRtlOnlyForRtoLInAnyCase) {
    write_manifest_for("M");
    // The whole word has to match apart from letter case. `RtL` and even `rtl`, the word used in
    // the result, are not recognized and leave the direction at `ltr`.
    for (auto const& [value, direction] : {std::pair{"rtol", "rtl"}, std::pair{"RtoL", "rtl"},
                                           std::pair{"RtL", "ltr"}, std::pair{"rtl", "ltr"}}) {
        SCOPED_TRACE(value);
        auto const described =
            describe_module(module("M", {{"ModDrv", {"zText"}}, {"Direction", {value}}}), {});
        ASSERT_TRUE(described) << described.error().render();
        EXPECT_EQ(described->direction, direction);
    }
}

TEST_F(ModuleDescriptionTest, RefusesLockedModulesBeforeReadingTheManifest) {
    // No manifest is written: the lock is reported first.
    auto const described =
        describe_module(module("KJV", {{"ModDrv", {"zText"}}, {"CipherKey", {""}}}), {});
    ASSERT_FALSE(described);
    EXPECT_EQ(described.error().render(), "Locked, not opened");
}

TEST_F(ModuleDescriptionTest, ReadsTheSourceFromTheManifest) {
    // The same digest in capitals: both letter cases are accepted, and the source line keeps the
    // one the manifest uses.
    std::string const upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        std::string manifest, source;
    };
    // In the first manifest the search passes a number and an entry called `kjv`, then stops at
    // the first `KJV`; `a/first.zip` is cut down to the part after the last slash. The second
    // shows that blanks around the array and an unknown member `x` do no harm.
    Case const cases[] = {
        // The first object that names the module wins; other elements are passed over.
        {R"([1, {"module": "kjv"}, {"module": "KJV", "sha256": ")" + std::string(checksum) +
             R"(", "url": "a/first.zip"}, {"module": "KJV", "sha256": ")" + checksum +
             R"(", "url": "second.zip"}])",
         std::string("CrossWire archive first.zip; sha256=") + checksum + "; "},
        {" \n"
         R"([{"module": "KJV", "sha256": ")" +
             upper + R"(", "url": "KJV.zip", "x": 1}])" + "\n",
         "CrossWire archive KJV.zip; sha256=" + upper + "; "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.manifest);
        write_manifest(c.manifest);
        // With no text source passed, the expected lines end right after the separator.
        auto const source = manifest_source(m_folder / "library", "KJV", {});
        ASSERT_TRUE(source) << source.error().render();
        EXPECT_EQ(*source, c.source);
    }
}

TEST_F(ModuleDescriptionTest, RefusesManifestsWithoutUsableEntry) {
    // Builds an entry that always names the module, so each case using it gets past the name
    // search and fails on the members it adds or leaves out.
    auto const entry = [](std::string members) { return R"([{"module": "KJV")" + members + "}]"; };
    std::string const digest = std::string(R"(, "sha256": ")") + checksum + R"(")";
    struct Case {
        std::string manifest, message;
    };
    // The checks run in a fixed order: module name, checksum, archive name. An entry with an
    // address but no digest therefore reports the checksum, and only entries with a good digest
    // reach the archive error. The bad digests have 63 digits, 65 digits, and 64 characters with a
    // `g` among them, so neither length nor alphabet is enough alone. A value of the wrong JSON
    // type counts as missing, and so does an address that ends in a slash.
    Case const cases[] = {
        {"{\"module\": \"KJV\"}", "Module is absent from source manifest"},
        {R"([{"module": "kjv"}, {"name": "KJV"}, "KJV"])", "Module is absent from source manifest"},
        {entry(R"(, "url": "KJV.zip")"), "Missing source checksum"},
        {entry(R"(, "sha256": 12, "url": "KJV.zip")"), "Missing source checksum"},
        {entry(R"(, "sha256": ")" + std::string(checksum).substr(1) + R"(", "url": "KJV.zip")"),
         "Invalid source checksum"},
        {entry(R"(, "sha256": ")" + std::string(checksum) + R"(0", "url": "KJV.zip")"),
         "Invalid source checksum"},
        {entry(R"(, "sha256": ")" + std::string(checksum).substr(1) + R"(g", "url": "KJV.zip")"),
         "Invalid source checksum"},
        {entry(digest), "Missing source archive filename"},
        {entry(digest + R"(, "url": null)"), "Missing source archive filename"},
        {entry(digest + R"(, "url": "https://example.org/packages/")"),
         "Missing source archive filename"},
        {entry(digest + R"(, "url": "")"), "Missing source archive filename"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.manifest);
        write_manifest(c.manifest);
        auto const source = manifest_source(m_folder / "library", "KJV", {});
        ASSERT_FALSE(source);
        EXPECT_EQ(source.error().render(), c.message);
    }
}

TEST_F(ModuleDescriptionTest, RefusesMissingOrBrokenManifestFiles) {
    auto source = manifest_source(m_folder / "library", "KJV", {});
    ASSERT_FALSE(source);
    // The rendered text joins the explanation and the system error beneath it with a colon.
    EXPECT_EQ(source.error().render(),
              "Source manifest.json is required alongside the module directory: No such file or "
              "directory (os error 2)");

    // The array is valid by itself; the text behind it must make the whole file fail.
    write_manifest("[] x");
    source = manifest_source(m_folder / "library", "KJV", {});
    ASSERT_FALSE(source);
    // The parser's wording is left open here. What is fixed is that there is a message and that,
    // unlike for a missing file, no further cause is attached to it.
    EXPECT_FALSE(source.error().render().empty());
    EXPECT_EQ(source.error().causes().size(), 0u);

    // The root folder has no folder beside it, and `parent_path` of `/` is `/` again. This case
    // must be reported as such and not end in a search for `/manifest.json`.
    source = manifest_source("/", "KJV", {});
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().render(), "Missing source manifest directory");
}

// The configurations of the modules that Debian ships describe as the modules they are.
TEST_F(ModuleDescriptionTest, DescribesDebianModules) {
    // Only configurations are read from here. `module` still points at the test's own folder, so
    // the manifests are written there and the installed files stay as they are.
    fs::path const configurations = "/usr/share/sword/mods.d";
    if (!fs::exists(configurations)) {
        SKIP_OUTSIDE_CI("the Debian SWORD modules are not installed (sword-text-kjv and others)");
    }
    struct Case {
        std::string_view file, kind, prefix, versification, language;
    };
    // `source:engweb2015eb` is built from the module name in lower case, since no identifier is
    // passed and that Bible's numbering is not built in. Nave is a plain dictionary without a
    // prefix, while the two Strong's modules are lexicons.
    Case const cases[] = {
        {"engKJV2006eb.conf", "bible", "", "eng", "en"},
        {"spaRV1909eb.conf", "bible", "", "eng", "es"},
        {"engWEB2015eb.conf", "bible", "", "source:engweb2015eb", "en"},
        {"scofield.conf", "commentary", "", "eng", "en"},
        {"tdavid.conf", "commentary", "", "eng", "en"},
        {"strongsgreek.conf", "lexicon", "G", "eng", "en"},
        {"strongshebrew.conf", "lexicon", "H", "eng", "en"},
        {"nave.conf", "dictionary", "", "eng", "en"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        auto const file = read_configuration(configurations / c.file);
        // Skips only a file that does not exist. A configuration that is present but cannot be
        // read goes on to the assertion below and fails the test.
        if (!file && !fs::exists(configurations / c.file))
            continue;  // that package is not installed
        ASSERT_TRUE(file) << file.error().render();
        auto const& configuration = file->configuration;
        // Uses the name declared in the configuration, not the file name, because the two can
        // differ in letter case and the manifest search is exact.
        write_manifest_for(configuration.name);
        auto const described =
            describe_module(module(configuration.name, configuration.fields), {});
        ASSERT_TRUE(described) << described.error().render();
        EXPECT_EQ(described->kind, c.kind);
        EXPECT_EQ(described->strongs_prefix, c.prefix);
        EXPECT_EQ(described->versification, c.versification);
        EXPECT_EQ(described->language, c.language);
        // A title equal to the name, or the unspecified licence, would mean that a default was
        // taken; real modules are expected to supply both from their fields.
        EXPECT_NE(described->title, configuration.name);
        EXPECT_NE(described->licence, unspecified_licence);
    }
}

}  // namespace
}  // namespace tamsel::sword
