/*
 * Checks the step that turns a loaded SWORD module into the content of a Tamsel module. Most tests
 * build records in memory, convert them, and compare the resulting entries, verses, commentary,
 * resources and warnings. Others write driver files to disk and take the full path:
 * load_sword_module, convert_module, write_module, then open_module to read the result back. The
 * final group does the same with installed module packages, using one copy shared by the whole
 * suite. In all of these the library folder sits beside a manifest, which supplies the source
 * details.
 */
#include "converters/sword/convert.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include "converters/sword/module_drivers.h"
#include "engine/library/module_db.h"
#include "engine/library/module_writer.h"
#include "module_builder.h"
#include "tests/skip_outside_ci.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;
using testing::WorkTree;

// A record as the convert command loads it: its markup is not read, so the conversion
// must find what it needs (variants) in the raw text itself.
SwordEntry record(std::string key, std::string text, std::string kind = "entry",
                  std::string location = "0:0") {
    return SwordEntry{.reference = std::move(key),
                      .raw_markup = std::move(text),
                      .reading = {},
                      .kind = std::move(kind),
                      .source_location = std::move(location)};
}

// A module held in memory whose library lies in a tree with its manifest.
struct MemoryModule {
    // Must live as long as the module, whose library path points into this tree.
    WorkTree tree{"convert"};
    SwordModule module;

    MemoryModule(ConfigurationFields fields, std::vector<SwordEntry> entries) {
        testing::write_manifest(tree, "Test");
        fs::create_directories(testing::library_folder(tree));
        // The name has to be the one passed to write_manifest above, since the source details are
        // looked up for that module.
        module = SwordModule{.name = "Test",
                             .library = testing::library_folder(tree),
                             .fields = std::move(fields),
                             .entries = std::move(entries)};
    }
};

std::vector<std::string> keys(ModuleContent const& content) {
    std::vector<std::string> out;
    for (auto const& entry : content.entries)
        out.push_back(entry.key);
    return out;
}

TEST(ConvertModule, DictionaryKeysRepeatedAndDevotionalDates) {
    MemoryModule dictionary({{"ModDrv", {"RawLD"}}},
                            {record("ABRAHAM", "one"), record("ABRAHAM", "two"),
                             record("ABRAHAM", "three"), record("A.B", "dotted")});
    auto content = convert_module(dictionary.module, std::nullopt);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.kind, "dictionary");
    // The first record keeps the plain key. Later ones get a suffix with their number among the
    // records of the same key, so keys stay unique and no text is lost.
    EXPECT_EQ(keys(*content), (std::vector<std::string>{"ABRAHAM", "ABRAHAM [source record 2]",
                                                        "ABRAHAM [source record 3]", "A.B"}));
    // The sort key leaves the suffix out, which keeps the three records together under ABRAHAM.
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(content->entries[index].sort_key, "ABRAHAM");
    EXPECT_EQ(content->warnings,
              (std::vector<std::string>{
                  R"(Duplicate source key "ABRAHAM", record 2 retained with a suffix)",
                  R"(Duplicate source key "ABRAHAM", record 3 retained with a suffix)"}));

    // DailyDevotion makes a dictionary driver yield a devotional, and dates are then rewritten
    // from 01.01 to 01-01. In the plain dictionary above, "A.B" keeps its dot. A repeated date
    // keeps its source form in front of the suffix.
    MemoryModule devotional({{"ModDrv", {"RawLD4"}}, {"Feature", {"DailyDevotion"}}},
                            {record("01.01", "a"), record("01.01", "b")});
    content = convert_module(devotional.module, std::nullopt);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.kind, "devotional");
    EXPECT_EQ(keys(*content), (std::vector<std::string>{"01-01", "01.01 [source record 2]"}));
}

TEST(ConvertModule, LexiconKeysGiveStrongsNumbers) {
    // Both GreekDef and HebrewDef are set, and the results carry H, so Hebrew wins. "00001a" falls
    // back to the base number H1 but keeps its full key, and "Introduction" has no number at all;
    // both leave a warning.
    MemoryModule lexicon(
        {{"ModDrv", {"zLD"}}, {"Feature", {"GreekDef", "HebrewDef"}}},
        {record("00001", "ab"), record("00001a", "ab"), record("Introduction", "front")});
    auto content = convert_module(lexicon.module, std::nullopt);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.kind, "lexicon");
    ASSERT_EQ(content->entries.size(), 3u);
    EXPECT_EQ(content->entries[0].strong, "H1");
    EXPECT_EQ(content->entries[1].strong, "H1");
    EXPECT_EQ(content->entries[1].key, "00001a");
    EXPECT_EQ(content->entries[2].strong, "");
    EXPECT_EQ(
        content->warnings,
        (std::vector<std::string>{
            R"(Lexicon subdivision "00001a" retains its full key and uses base Strong's number H1)",
            R"(Lexicon front matter "Introduction" retained without a Strong's number)"}));
}

TEST(ConvertModule, BibleVersesIntroductionsAndVariants) {
    // Heading records take different routes. The testament and book introductions become entries,
    // the blank Genesis 1:0 disappears, and Exodus 2:0 stays among the verses because it holds a
    // title.
    MemoryModule bible(
        {{"ModDrv", {"zText"}}, {"Description", {"Test Bible"}}, {"Lang", {"en_US"}}},
        {record("__heading__:ot:0", "Old", "heading"),
         record("Genesis 0:0", "<title>Genesis</title>", "heading"),
         record("Genesis 1:0", "  \n", "heading"),
         record("Genesis 1:1",
                "In the <seg type=\"x-variant\" subType=\"x-1\">beginning</seg>"
                "<seg type=\"x-variant\" subType=\"x-2\">start</seg> "
                "<note>A note</note>see <scripRef>3:5</scripRef>",
                "verse"),
         record("Exodus 2:0", "<title>Moses</title>", "heading"),
         record("Exodus 2:1", "<p>And</p>", "verse")});
    auto content = convert_module(bible.module, "bible-test");
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.id, "bible-test");
    EXPECT_EQ(content->metadata.title, "Test Bible");
    // The underscore of the configuration's en_US becomes the hyphen of a standard language tag.
    EXPECT_EQ(content->metadata.language, "en-US");
    EXPECT_EQ(content->metadata.versification, "eng");
    EXPECT_EQ(content->metadata.source,
              "CrossWire archive Test.zip; sha256=" + std::string(64, 'a') + "; ");
    // The empty chapter introduction is dropped, but its book is listed.
    EXPECT_EQ(content->books, (std::vector<std::pair<std::string, std::string>>{
                                  {"GEN", "Genesis"}, {"EXO", "Exodus"}}));
    // A variant's key is built from the verse reference, a 1 and the variant's subType. Only the
    // second reading is listed, because the first one stays in the verse.
    EXPECT_EQ(keys(*content),
              (std::vector<std::string>{"__intro__:__heading__:ot:0", "__intro__:Genesis 0:0",
                                        "__variant__:Genesis 1:1:1:x-2"}));
    EXPECT_EQ(content->entries[2].markup, "start");
    EXPECT_EQ(content->entries[1].sort_key, "Genesis 0:0");
    // These are Genesis 1:1, Exodus 2:0 and Exodus 2:1.
    ASSERT_EQ(content->verses.size(), 3u);
    auto const& first = content->verses[0];
    EXPECT_EQ(first.reference, VerseRef("GEN", 1, 1));
    // A verse that stands alone ends at its own number.
    EXPECT_EQ(first.end_verse, 1u);
    ASSERT_EQ(first.notes.size(), 1u);
    EXPECT_EQ(first.notes[0].markup, "A note");
    // The bare reference list is read against the verse's book.
    EXPECT_NE(first.markup.find("target=\"GEN 3:5\""), std::string::npos) << first.markup;
    // The text of the second reading must not also remain in the verse, or readers would see
    // "beginning" and "start" side by side.
    EXPECT_EQ(first.markup.find("start"), std::string::npos) << first.markup;
    // A chapter introduction with a heading stays as verse 0.
    EXPECT_EQ(content->verses[1].reference, VerseRef("EXO", 2, 0));
    EXPECT_EQ(content->verses[1].headings, std::vector<std::string>{"Moses"});
    EXPECT_TRUE(content->verses[2].paragraph);

    // Writes the content and reads it back, which shows that the notes survive storage. One verse
    // in Genesis 1 also confirms that no row was kept for the blank introduction.
    WorkTree out("convert-out");
    auto path = write_module(out.root(), *content);
    ASSERT_TRUE(path) << path.error().render();
    auto db = open_module(*path);
    ASSERT_TRUE(db) << db.error().render();
    auto verses = db->read_verses("GEN", 1);
    ASSERT_TRUE(verses) << verses.error().render();
    ASSERT_EQ(verses->size(), 1u);
    EXPECT_EQ((*verses)[0].notes, first.notes);
}

TEST(ConvertModule, CommentaryRecordsJoinSharedTexts) {
    // The locations tell which stored text a record points to, and records are joined by location,
    // not by equal wording. Verses 1:1 to 1:3 share one and become a single range. 1:4 has another
    // location and starts anew. 2:1 shares it but lies in another chapter, and 2:3 does not follow
    // directly on 2:1, so both stay separate.
    MemoryModule commentary({{"ModDrv", {"zCom"}}},
                            {record("Genesis 1:1", "Shared", "commentary", "ot:0:10:6"),
                             record("Genesis 1:2", "Shared", "commentary", "ot:0:10:6"),
                             record("Genesis 1:3", "Shared", "commentary", "ot:0:10:6"),
                             record("Genesis 1:4", "Shared", "commentary", "ot:0:20:6"),
                             record("Genesis 2:1", "Shared", "commentary", "ot:0:20:6"),
                             record("Genesis 2:3", "Shared", "commentary", "ot:0:20:6")});
    auto content = convert_module(commentary.module, std::nullopt);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.kind, "commentary");
    EXPECT_TRUE(content->verses.empty());
    struct Range {
        VerseRef start, end;
    };
    Range const expected[] = {{{"GEN", 1, 1}, {"GEN", 1, 3}},
                              {{"GEN", 1, 4}, {"GEN", 1, 4}},
                              {{"GEN", 2, 1}, {"GEN", 2, 1}},
                              {{"GEN", 2, 3}, {"GEN", 2, 3}}};
    ASSERT_EQ(content->commentary.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        EXPECT_EQ(content->commentary[index].start, expected[index].start);
        EXPECT_EQ(content->commentary[index].end, expected[index].end);
        EXPECT_EQ(content->commentary[index].markup, "Shared");
    }
}

TEST(ConvertModule, MapPicturesBecomeResources) {
    // The category turns a general book into a map module. The last "maps" in DataPath is the stem
    // of the data files, not a folder, so picture paths are resolved from the folder above it.
    ConfigurationFields const fields{{"ModDrv", {"RawGenBook"}},
                                     {"Category", {"Maps"}},
                                     {"DataPath", {"./modules/genbook/rawgenbook/maps/maps"}}};
    // Covers the forms a picture can take: an img, an upper-case tag with no src, which is passed
    // over, and a figure whose src is not its first attribute. The Notes record has no picture and
    // so gives no entry.
    MemoryModule maps(fields, {record("Jerusalem",
                                      "<p>City</p><img src=\"pictures/city.jpg\"/><IMG/>"
                                      "<figure class=\"x\" src=\"pictures/hill.gif\">"),
                               record("Notes", "text without pictures")});
    std::string const folder = "library/modules/genbook/rawgenbook/maps/pictures/";
    // Copies each fixture under the name that the markup refers to.
    for (auto [name, fixture] :
         {std::pair{"city.jpg", "map-16x12.jpg"}, std::pair{"hill.gif", "map-100x100.gif"}}) {
        fs::create_directories(maps.tree.root() / folder);
        fs::copy_file(fs::path(TAMSEL_TEST_FIXTURES) / "library" / fixture,
                      maps.tree.root() / folder / name);
    }
    auto content = convert_module(maps.module, std::nullopt);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.kind, "map");
    // One record with two pictures becomes two entries, numbered from 1 for the reader. The sort
    // keys count from 0 and are padded to nine digits, so that comparing them as text gives the
    // numeric order.
    EXPECT_EQ(keys(*content),
              (std::vector<std::string>{"1 \u00B7 Jerusalem", "2 \u00B7 Jerusalem"}));
    EXPECT_EQ(content->entries[0].sort_key, "000000000");
    EXPECT_EQ(content->entries[1].sort_key, "000000001");
    ASSERT_EQ(content->resources.size(), 2u);
    EXPECT_EQ(content->resources[1].title, "Jerusalem");
    // The media type can be checked against the data itself: "/9j/" is how the first bytes of a
    // JPEG look in base64, and "R0lGOD" is how a GIF header begins.
    EXPECT_TRUE(content->resources[0].picture->starts_with("data:image/jpeg;base64,/9j/"));
    EXPECT_TRUE(content->resources[1].picture->starts_with("data:image/gif;base64,R0lGOD"));
    EXPECT_EQ(content->resources[0].markup, content->entries[0].markup);

    struct Refused {
        std::string_view text, message;
    };
    // Drive letters, URLs and absolute paths are refused by their form. The relative path passes
    // that check and is stopped because it leads out of the library. The last text has an img
    // without src, and a map module left with no pictures is an error, not an empty result.
    Refused const refused[] = {
        {"<img src=\"C:\\maps\\a.jpg\">", "Map picture must be a local module file"},
        {"<img src=\"http://example.org/a.jpg\">", "Map picture must be a local module file"},
        {"<img src=\"/etc/passwd\">", "Map picture must be a local module file"},
        {"<img src=\"../../../../../../../../etc/hostname\">", "Data file escapes module library"},
        {"<img src=\"pictures/city.jpg.txt\">", "Unsupported map picture format"},
        {"<p>No pictures</p><img>", "No supported map pictures in this module"},
    };
    // The file has to exist, so that the case which names it fails on its format and not because
    // it is missing.
    maps.tree.write(folder + "city.jpg.txt", "plain text");
    for (auto const& r : refused) {
        SCOPED_TRACE(r.text);
        maps.module.entries = {record("Jerusalem", std::string(r.text))};
        auto refusal = convert_module(maps.module, std::nullopt);
        ASSERT_FALSE(refusal);
        EXPECT_EQ(refusal.error().render(), r.message);
    }
}

TEST(ConvertModule, VerseKeysThatDoNotParseStopTheConversion) {
    // The first verse is fine, yet one unknown book fails the whole conversion; the record is not
    // skipped with a warning.
    MemoryModule bible({{"ModDrv", {"RawText"}}}, {record("Genesis 1:1", "ok", "verse"),
                                                   record("Prayer of Azariah 1:1", "x", "verse")});
    auto content = convert_module(bible.module, std::nullopt);
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().render(), "Unknown source book: Prayer of Azariah");

    // The unknown book is still in the module, but now the lock is reported, so the lock is
    // checked before the verse keys are read. The empty value is enough to trigger it.
    bible.module.fields["CipherKey"] = {""};
    content = convert_module(bible.module, std::nullopt);
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().render(), "Locked, not opened");
}

// Written modules of the drivers Debian does not ship, converted through their drivers.
TEST(ConvertModule, SyntheticModulesConvertThroughTheirDrivers) {
    WorkTree tree("convert-drivers");
    testing::write_manifest(tree, "Test");
    // Matthew 1:1 to 1:3 share one stored text, as linked commentary records do.
    testing::write_verse_testament(tree, {.driver = "rawcom4", .testament = "nt"},
                                   {{.position = 4, .text = "<p>On the genealogy</p>"},
                                    {.position = 5, .text = "", .same_as_previous = true},
                                    {.position = 6, .text = "", .same_as_previous = true},
                                    {.position = 7, .text = "<p>On the genealogy</p>"}});
    auto configuration = testing::write_configuration(
        tree, "test", "Test", "DataPath=./modules/texts/test/\nModDrv=RawCom4\n");
    auto module = load_sword_module(configuration);
    ASSERT_TRUE(module) << module.error().render();
    auto content = convert_module(*module, std::nullopt);
    ASSERT_TRUE(content) << content.error().render();
    ASSERT_EQ(content->commentary.size(), 2u);
    EXPECT_EQ(content->commentary[0].start, VerseRef("MAT", 1, 1));
    EXPECT_EQ(content->commentary[0].end, VerseRef("MAT", 1, 3));
    EXPECT_EQ(content->commentary[1].start, VerseRef("MAT", 1, 4));
    auto path = write_module(tree.root() / "out", *content);
    ASSERT_TRUE(path) << path.error().render();
    EXPECT_TRUE(open_module(*path));

    // A parent is named by an offset of 4 per node, not by its index: 0 is the root, 4 is "Part
    // One". 0xFFFFFFFF marks the root as having no parent.
    testing::write_general_book(tree, "modules/genbook/test/book",
                                {{.parent = 0xFFFFFFFF, .title = "", .text = {}},
                                 {.parent = 0, .title = "Part One", .text = {}},
                                 {.parent = 4, .title = "Chapter 1", .text = "<p>Text</p>"}});
    // Uses the same file and module name as the commentary above, so the manifest entry for "Test"
    // serves both.
    configuration = testing::write_configuration(
        tree, "test", "Test", "DataPath=./modules/genbook/test/book\nModDrv=RawGenBook\n");
    module = load_sword_module(configuration);
    ASSERT_TRUE(module) << module.error().render();
    content = convert_module(*module, std::nullopt);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.kind, "book");
    // Key parts are joined with " / " from the top node down, without the untitled root. "Part
    // One" has no text of its own, so it appears only inside its child's key.
    EXPECT_EQ(keys(*content), std::vector<std::string>{"Part One / Chapter 1"});
    path = write_module(tree.root() / "out", *content);
    ASSERT_TRUE(path) << path.error().render();
    EXPECT_TRUE(open_module(*path));
}

// Debian's packaged modules, copied into a work tree beside a manifest that names them.
class DebianConversion : public ::testing::Test {
  protected:
    // Runs once for the suite, so the large copy is made a single time and the tests share it. If
    // the packages are not installed, tree stays null and SetUp deals with it.
    static void SetUpTestSuite() {
        fs::path const installed = "/usr/share/sword";
        if (!fs::exists(installed / "mods.d"))
            return;
        tree = std::make_unique<WorkTree>("debian-convert");
        fs::copy(installed, tree->root() / "sword", fs::copy_options::recursive);
        std::string manifest = "[";
        // These are module names, which may differ in case from the file names passed to
        // convert(): "Scofield" here is read from scofield.conf.
        for (auto name : {"engKJV2006eb", "spaRV1909eb", "Scofield", "TDavid", "StrongsGreek",
                          "StrongsHebrew", "Nave", "engWEB2015eb"}) {
            // The text starts as "[", so a length above 1 means that an item has already been
            // added and a comma is due.
            if (manifest.size() > 1)
                manifest += ",";
            manifest += R"({"module":")" + std::string(name) + R"(","url":"https://example.org/)" +
                        name + R"(.zip","sha256":")" + std::string(64, '0') + R"("})";
        }
        // Written next to the sword folder and not inside it, the same layout that the in-memory
        // modules use.
        tree->write("manifest.json", manifest + "]");
    }
    // Ends the shared tree together with the suite; a static pointer would otherwise hold it until
    // the program exits.
    static void TearDownTestSuite() { tree.reset(); }
    // The tests use tree without checking it for null. The decision belongs here because
    // googletest does not run a test's body once its SetUp has skipped or failed fatally.
    void SetUp() override {
        if (tree)
            return;
        SKIP_OUTSIDE_CI("the Debian module packages are not installed (sword-text-kjv and others)");
    }

    // Converts, writes and reopens one packaged module.
    static ModuleDb convert(std::string_view file) {
        auto module =
            load_sword_module(tree->root() / "sword" / "mods.d" / (std::string(file) + ".conf"));
        // EXPECT is used because googletest's ASSERT macros work only in functions that return
        // void, and this one returns the opened module.
        EXPECT_TRUE(module) << module.error().render();
        auto content = convert_module(*module, std::nullopt);
        EXPECT_TRUE(content) << content.error().render();
        auto path = write_module(tree->root() / "out", *content);
        EXPECT_TRUE(path) << path.error().render();
        auto db = open_module(*path);
        EXPECT_TRUE(db) << db.error().render();
        // Prints the counts and warnings so that a change in how a package converts can be seen in
        // the test log.
        std::cout << file << ": " << content->verses.size() << " verses, "
                  << content->entries.size() << " entries, " << content->commentary.size()
                  << " commentary records, " << content->books.size() << " books, "
                  << content->warnings.size() << " warnings\n";
        for (auto const& warning : content->warnings)
            std::cout << "  " << warning << "\n";
        // Moves the module out of the local result, so the caller owns the open database and can
        // go on querying it.
        return std::move(*db);
    }

    // Returns the first column of the first row. The query must contain ?1, because the key is
    // always bound, and should give text, hence the casts around count(*). A NULL column comes
    // back as an empty string.
    static std::string text(ModuleDb& db, std::string_view sql, std::string_view key) {
        auto statement = db.connection().prepare(sql).value();
        EXPECT_TRUE(statement.bind_text(1, key));
        // A query error and a query without rows both count as a failure here.
        EXPECT_TRUE(statement.step().value_or(false)) << sql << " " << key;
        return statement.text(0).value_or("");
    }

    static inline std::unique_ptr<WorkTree> tree;
};

TEST_F(DebianConversion, KingJamesVersionReadsBack) {
    auto db = convert("engKJV2006eb");
    EXPECT_EQ(db.metadata().kind, "bible");
    EXPECT_EQ(db.metadata().versification, "eng");
    auto genesis = db.read_verses("GEN", 1).value();
    ASSERT_EQ(genesis.size(), 31u);
    // Chapter 1 is read without a verse 0, as its 31 rows show, so index 0 is verse 1 and index 3
    // is verse 4.
    EXPECT_NE(genesis[0].markup.find("<w strong=\"H7225\""), std::string::npos);
    ASSERT_EQ(genesis[3].notes.size(), 1u);
    EXPECT_EQ(genesis[3].notes[0].kind, "footnote");
    auto john = db.read_verses("JHN", 3, 16).value();
    ASSERT_EQ(john.size(), 1u);
    EXPECT_NE(john[0].markup.find("<red>"), std::string::npos);
    // Verse 0 of a psalm carries its headings, like the chapter introductions in the in-memory
    // Bible test.
    auto psalm = db.read_verses("PSA", 119, 0).value();
    ASSERT_EQ(psalm.size(), 1u);
    EXPECT_FALSE(psalm[0].headings.empty());
    // The comparison with an empty string only gives ?1 something to do; the aim is to count every
    // book.
    EXPECT_EQ(text(db, "SELECT CAST(count(*) AS TEXT) FROM books WHERE code<>?1", ""), "66");
    // Introductions are stored as verse 0, so they have to be left out to reach the 31102 numbered
    // verses.
    EXPECT_EQ(text(db, "SELECT CAST(count(*) AS TEXT) FROM verses WHERE verse>0 AND book<>?1", ""),
              "31102");
}

TEST_F(DebianConversion, ReinaValeraReadsBack) {
    auto db = convert("spaRV1909eb");
    auto genesis = db.read_verses("GEN", 1, 1).value();
    ASSERT_EQ(genesis.size(), 1u);
    EXPECT_NE(genesis[0].markup.find("principio"), std::string::npos) << genesis[0].markup;
    EXPECT_EQ(db.metadata().language, "es");
}

TEST_F(DebianConversion, CommentariesReadBack) {
    for (auto file : {"scofield", "tdavid"}) {
        SCOPED_TRACE(file);
        auto db = convert(file);
        EXPECT_EQ(db.metadata().kind, "commentary");
        // Counting the rows for Psalms shows that book names were mapped to codes, not merely that
        // the module opens.
        EXPECT_NE(text(db, "SELECT CAST(count(*) AS TEXT) FROM commentary WHERE book=?1", "PSA"),
                  "0");
    }
}

TEST_F(DebianConversion, DictionariesReadBack) {
    struct Case {
        std::string_view file, kind, key, strong;
    };
    // The key keeps the zeros of the source while the number drops them: 00025 in the Greek
    // lexicon becomes G25, and 07225 in the Hebrew one becomes H7225. An ordinary dictionary gives
    // no number.
    Case const cases[] = {
        {"strongsgreek", "lexicon", "00025", "G25"},
        {"strongshebrew", "lexicon", "07225", "H7225"},
        {"nave", "dictionary", "AARON", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        auto db = convert(c.file);
        EXPECT_EQ(db.metadata().kind, c.kind);
        EXPECT_EQ(text(db, "SELECT strong FROM entries WHERE key=?1", c.key), c.strong);
    }
}

TEST_F(DebianConversion, WorldEnglishBibleNumberingIsRefused) {
    // The refusal already comes from loading, before convert_module is reached, so this test calls
    // the loader directly and not the convert() helper.
    auto module = load_sword_module(tree->root() / "sword" / "mods.d" / "engWEB2015eb.conf");
    ASSERT_FALSE(module);
    EXPECT_EQ(module.error().render(), "unsupported versification: nrsva");
}

}  // namespace
}  // namespace tamsel::sword
