/*
 * Tests the commands that read installed Bible modules: chapters, the catalogue, reference mapping
 * and parsing, and Strong's entries. The fixture writes a small module into the data folder before
 * the program starts, then sends calls as a page would and compares the reply text. The path of
 * the module file is the key that the calls use. Tests that change the file or the folder
 * afterwards check how the running program notices.
 */
#include <sqlite3.h>

#include "engine/library/module_content.h"
#include "engine/library/module_writer.h"
#include "tests/app/state/app_fixture.h"
#include "tests/engine/library/verse_row.h"

namespace tamsel::testing {
namespace {

// Genesis 1:1-2 and 2:1, the first verse with a heading and a note.
ModuleContent small_bible(std::string id) {
    // The id is the one part that varies, so two modules with the same text can stand side by side
    // in one folder.
    ModuleContent content;
    content.metadata = ModuleMetadata::create(std::move(id), "bible", "Small Bible");
    content.add_book("GEN", "Genesis");
    auto first = verse("GEN", 1, 1, "In the <i>beginning</i>");
    first.paragraph = true;
    first.notes = {{"a", "footnote", "Or <i>first</i>"}};
    first.headings = {"The Creation"};
    content.verses.push_back(std::move(first));
    content.verses.push_back(verse("GEN", 1, 2, "The earth was formless"));
    content.verses.push_back(verse("GEN", 2, 1, "Thus the heavens were finished"));
    return content;
}

class ModuleCommands : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Written before start(), so the program finds the module at start and no test has to
        // rescan for it first.
        m_key = MUST(write_module(data_folder() / "modules", small_bible("small"))).string();
        ASSERT_TRUE(start());
    }
    std::string m_key;
};

TEST_F(ModuleCommands, ReadsAChapterOfAModuleInTheDataFolder) {
    auto answer = call("read_chapter", {{"key", m_key}, {"book", "GEN"}, {"chapter", 1}});
    ASSERT_TRUE(answer.ok) << answer.text;
    // Members in their fixed order, not in the order of their names.
    EXPECT_EQ(answer.text,
              R"([{"reference":{"book":"GEN","chapter":1,"verse":1,"part":""},"end_verse":1,)"
              R"("markup":"In the <i>beginning</i>","paragraph":true,)"
              R"("notes":[{"marker":"a","kind":"footnote","markup":"Or <i>first</i>"}],)"
              R"("headings":["The Creation"]},)"
              R"({"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"end_verse":2,)"
              R"("markup":"The earth was formless","paragraph":false,"notes":[],"headings":[]}])");

    // A chapter without verses is an empty list and no error; an unknown key is an error.
    EXPECT_EQ(call("read_chapter", {{"key", m_key}, {"book", "GEN"}, {"chapter", 7}}).text, "[]");
    auto gone = call("read_chapter", {{"key", "/no/such.bible"}, {"book", "GEN"}, {"chapter", 1}});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.text, "This module is no longer installed");
}

// A verse refused on reading is answered with its causes, so the page says what was refused;
// the module then leaves the catalogue.
TEST_F(ModuleCommands, AChapterWithAnUnsafeVerseAnswersWhyAndTheModuleLeaves) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_key.c_str(), &db), SQLITE_OK);
    // The program's catalogue may be reading the file at this moment on a loaded machine.
    sqlite3_busy_timeout(db, 10000);
    // Changes the stored row behind the program's back. Of the three verses only 1:2 has verse
    // number 2, so chapter 2 stays as it was.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE verses SET markup='<script>x</script>' WHERE verse=2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the call, so this connection holds nothing on the file while the program reads
    // it.
    sqlite3_close(db);
    auto failed = call("read_chapter", {{"key", m_key}, {"book", "GEN"}, {"chapter", 1}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, "Unsafe stored verse: Unsafe markup element: script");
    // Chapter 2 holds no bad verse, yet it is refused too: one bad verse takes the whole module
    // out, not just its chapter.
    auto gone = call("read_chapter", {{"key", m_key}, {"book", "GEN"}, {"chapter", 2}});
    EXPECT_EQ(gone.text, "This module is no longer installed");
    EXPECT_EQ(value_of("module_catalog")["refused"][0]["message"],
              "Unsafe stored verse: Unsafe markup element: script");
}

TEST_F(ModuleCommands, TheCatalogueListsTheModuleAndSeesANewOneAfterARescan) {
    auto catalog = value_of("module_catalog");
    ASSERT_EQ(catalog["modules"].size(), 1u);
    EXPECT_EQ(catalog["modules"][0]["key"], m_key);
    // Two chapters, because small_bible has verses in 1 and 2. Compared as parsed values, so the
    // order of members doesn't count here.
    EXPECT_EQ(catalog["modules"][0]["books"],
              MUST(json::parse(R"([{"chapters":2,"code":"GEN","name":"Genesis"}])")));
    // The raw text is checked as well, since the order of members is lost once the reply is
    // parsed.
    auto text = call("module_catalog").text;
    EXPECT_TRUE(text.starts_with(R"({"built_in":[],"modules":[{"key":)")) << text;
    EXPECT_NE(text.find(R"(,"metadata":{"id":"small","kind":"bible","title":"Small Bible",)"),
              std::string::npos)
        << text;

    // The second file arrives while the program is running, so the catalogue is asked for again
    // only after the rescan.
    MUST(write_module(data_folder() / "modules", small_bible("second")));
    EXPECT_EQ(call("rescan_modules").text, "null");
    EXPECT_EQ(value_of("module_catalog")["modules"].size(), 2u);
}

TEST_F(ModuleCommands, MapsAReferenceBetweenInstalledModules) {
    // Mapping a module onto itself must give back the same verse, as a list of one with a null
    // message.
    json::Value reference = {{"book", "GEN"}, {"chapter", 1}, {"verse", 2}, {"part", ""}};
    auto answer = call("map_reference", {{"from", m_key}, {"to", m_key}, {"reference", reference}});
    EXPECT_EQ(answer.text,
              R"({"references":[{"book":"GEN","chapter":1,"verse":2,"part":""}],"message":null})");
    auto gone = call("map_reference", {{"from", m_key}, {"to", "/gone"}, {"reference", reference}});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.text, "This module is no longer installed");
}

TEST_F(ModuleCommands, ParsesReferencesAndRefusesOthersWithOneHint) {
    EXPECT_EQ(call("parse_reference", {{"text", "John 3"}}).text,
              R"({"book":"JHN","chapter":3,"verse":null,"end_verse":null})");
    // Empty text, an unknown book and a chapter of 0 fail for different reasons but share one
    // hint.
    for (auto text : {"", "Nowhere 3:1", "John 0"}) {
        SCOPED_TRACE(text);
        auto answer = call("parse_reference", {{"text", text}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "Use a book and chapter, for example John 3:16.");
    }
}

TEST_F(ModuleCommands, StrongNumbersAreCheckedAndAMissingEntryIsANotice) {
    // In turn a small letter, no letter, no digits, and a letter after the digits.
    for (auto number : {"h430", "430", "H", "H43a"}) {
        SCOPED_TRACE(number);
        auto answer = call("strong_entry", {{"number", number}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "Invalid Strong\u2019s number");
    }
    // G26 is well formed but has no entry here, so the call succeeds and the notice stands in the
    // place of the entry.
    auto notice = call("strong_entry", {{"number", "G26"}});
    ASSERT_TRUE(notice.ok) << notice.text;
    EXPECT_NE(notice.text.find("No entry G26 is available."), std::string::npos) << notice.text;
}

}  // namespace
}  // namespace tamsel::testing
