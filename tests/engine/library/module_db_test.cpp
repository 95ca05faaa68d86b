/*
 * Checks what opening a module file accepts, refuses and derives. Most tests write a good module
 * with the real writer, then move the file or change it through raw SQL, and compare the exact
 * error text from open_module. The later tests cover the verse references found in markup, the
 * topic index built from them, and the first verse a module offers. Expected messages are literal,
 * so a change of wording or of the order of checks in the opener shows up here.
 */
#include "engine/library/module_db.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "engine/library/module_writer.h"
#include "tests/engine/library/library_fixture.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

using testing::execute_sql;
using testing::query_column;
using testing::sample_bible;

class ModuleOpener : public testing::LibraryTest {
  protected:
    // Writes the content under the test's root and returns the file's path. A failed write is
    // recorded and gives an empty path, so the test goes on and fails again at the opening.
    fs::path written(ModuleContent const& content) {
        auto path = write_module(m_root, content);
        EXPECT_TRUE(path) << path.error().render();
        return path.value_or(fs::path());
    }
    // The file moved to another folder and name under the root.
    fs::path moved(fs::path const& file, std::string const& folder, std::string const& name) {
        // The folder may be nested, as in "bibles/x", so the whole chain is created before the
        // rename, which does not create folders.
        fs::create_directories(m_root / folder);
        auto target = m_root / folder / name;
        fs::rename(file, target);
        return target;
    }
};

TEST_F(ModuleOpener, OpensAWrittenModule) {
    auto content = sample_bible();
    auto db = open_module(written(content));
    ASSERT_TRUE(db) << db.error().render();
    EXPECT_EQ(db->metadata(), content.metadata);
    // Nothing may write through the connection.
    EXPECT_FALSE(db->connection().execute("DELETE FROM verses"));
}

// Folder and extension are compared with the stored kind exactly, including case. For "bibles/x"
// the file's direct parent counts, not a folder further up. The last case passes with the stored
// id "abc" in a file called "other.name.bible": the name need not match the id, and the extension
// starts at the last dot.
TEST_F(ModuleOpener, FolderAndExtensionMustAgreeWithTheStoredKind) {
    struct Case {
        std::string folder, name, message;
    };
    Case const cases[] = {
        {"bibles", "abc.commentary", "Module extension disagrees with stored kind"},
        {"bibles", "abc", "Module extension disagrees with stored kind"},
        {"bibles", "abc.Bible", "Module extension disagrees with stored kind"},
        {"commentaries", "abc.bible", "Module folder disagrees with stored kind bible"},
        {"Bibles", "abc.bible", "Module folder disagrees with stored kind bible"},
        {"bibles/x", "abc.bible", "Module folder disagrees with stored kind bible"},
        {"bibles", "other.name.bible", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.folder + "/" + c.name);
        auto file = moved(written(sample_bible("abc")), c.folder, c.name);
        auto db = open_module(file);
        if (c.message.empty())
            EXPECT_TRUE(db) << db.error().render();
        else
            EXPECT_EQ(db.error().render(), c.message);
        // The moved file is taken away so that the next case starts with just its own freshly
        // written module.
        fs::remove(file);
    }
}

// Each case breaks the stored metadata of a good file in one way and expects the opener's precise
// complaint. A wrong storage type is reported with the column's index and name, ahead of any rule
// about its value: x'41' is a blob even though its one byte is the letter A. With the kind changed
// to commentary, the extension no longer fits either, but the folder is what gets reported, so it
// is compared first.
TEST_F(ModuleOpener, DamagedMetadataIsRefusedWithItsMessage) {
    struct Case {
        std::string sql, message;
    };
    Case const cases[] = {
        {"INSERT INTO module SELECT 1,'two',kind,title,short_name,language,direction,"
         "versification,licence,source,content_version,imported_at,importer_version,"
         "machine_read FROM module",
         "A module must contain exactly one metadata row"},
        {"DELETE FROM module", "A module must contain exactly one metadata row"},
        {"UPDATE module SET format_version=2",
         "Module format version 2 is newer than supported version 1"},
        {"UPDATE module SET format_version=0", "Unsupported module format version 0"},
        {"UPDATE module SET id='KJV'",
         "Module id must contain lowercase letters, digits and hyphens"},
        {"UPDATE module SET kind='notes'", "Unknown module kind: notes"},
        {"UPDATE module SET title=' '", "Module title is required"},
        {"UPDATE module SET direction='ttb'", "Invalid module direction"},
        {"UPDATE module SET language='en_GB'", "Invalid language tag"},
        {"UPDATE module SET kind='commentary'",
         "Module folder disagrees with stored kind commentary"},
        {"UPDATE module SET title=x'41'", "Invalid column type Blob at index: 2, name: title"},
        {"UPDATE module SET imported_at=-1",
         "Integer -1 out of range at index: 10, name: imported_at"},
        {"UPDATE module SET machine_read='yes'",
         "Invalid column type Text at index: 12, name: machine_read"},
        {"UPDATE module SET format_version='one'",
         "Invalid column type Text at index: 0, name: format_version"},
        {"DROP TABLE module", "no such table: module"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        auto file = written(sample_bible());
        execute_sql(file, "PRAGMA ignore_check_constraints=ON;" + c.sql);
        auto db = open_module(file);
        // This has to stop the test on failure, since the next line reads the error, which an
        // opened module does not have.
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().render(), c.message);
    }
}

TEST_F(ModuleOpener, RefusesFilesThatAreNoModules) {
    fs::create_directories(m_root / "bibles");
    auto text = m_root / "bibles" / "text.bible";
    std::ofstream(text) << "This is not a database, but it is long enough to have a header.";
    EXPECT_EQ(open_module(text).error().render(), "file is not a database");
    // A missing file must be an error and must stay missing. SQLite's default open would create an
    // empty database here, which the next line would notice.
    EXPECT_FALSE(open_module(m_root / "bibles" / "missing.bible"));
    EXPECT_FALSE(fs::exists(m_root / "bibles" / "missing.bible"));
}

TEST_F(ModuleOpener, MachineReadIsAnyNonZeroNumber) {
    auto file = written(sample_bible());
    // The value 7 instead of 1 tells a test for non-zero from a comparison with 1.
    execute_sql(file, "PRAGMA ignore_check_constraints=ON; UPDATE module SET machine_read=7");
    EXPECT_TRUE(open_module(file).value().metadata().machine_read);
}

// The opener replaces "source:kjv" with "eng" in the metadata it hands out for a Bible with such a
// source. The stored row is then read through a separate connection to show that the file itself
// keeps the old value.
TEST_F(ModuleOpener, ESwordBibleOpensWithEnglishNumberingInMemoryOnly) {
    auto content = sample_bible();
    content.metadata.versification = "source:kjv";
    content.metadata.source = "C:/Bibles/kjv.BBLX (e-Sword)";
    auto file = written(content);
    EXPECT_EQ(open_module(file).value().metadata().versification, "eng");
    EXPECT_EQ(query_column(file, "SELECT versification FROM module"),
              std::vector<std::string>{"source:kjv"});
}

// References are turned into single verses: a range is spread out, a chapter alone means its verse
// 1, and a verse named twice, as "John 3:16" and "jn 3:16", appears once. A backward range, an
// unknown target or a missing one adds nothing, without spoiling the other references. Ill-formed
// markup yields no targets at all, even for a reference ahead of the fault. An oversized range is
// cut: 1-5000 gives 1001 targets.
TEST(MarkupRefTargets, VersesNamedByReferences) {
    struct Case {
        std::string markup;
        std::vector<std::string> expected;  // "BOOK chapter:verse"
        std::size_t count = 0;              // checked instead when set
    };
    Case const cases[] = {
        {R"(<ref target="GEN 1:1-3">a</ref>)", {"GEN 1:1", "GEN 1:2", "GEN 1:3"}},
        {R"(<ref target="GEN 1">a</ref>)", {"GEN 1:1"}},
        {R"(<p><ref target="John 3:16">a</ref><b><ref target="jn 3:16">b</ref></b></p>)",
         {"JHN 3:16"}},
        {R"(<ref target="GEN 1:5-3">a</ref>)", {}},
        {R"(<ref target="nowhere">a</ref><ref target="EXO 2:1">b</ref>)", {"EXO 2:1"}},
        {R"(<ref>no target</ref>)", {}},
        {R"(<ref target="GEN 1:1">unclosed)", {}},
        {R"(<ref target="PSA 119:1-176">a</ref>)", {}, 176},
        {R"(<ref target="PSA 1:1-5000">a</ref>)", {}, 1001},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.markup);
        auto targets = markup_ref_targets(c.markup);
        // A count of zero means that the list itself is compared, which is also how the cases
        // expecting no targets are checked.
        if (c.count) {
            EXPECT_EQ(targets.size(), c.count);
            continue;
        }
        std::vector<std::string> found;
        for (auto const& target : targets) {
            EXPECT_EQ(target.part, "");
            found.push_back(target.book + " " + std::to_string(target.chapter) + ":" +
                            std::to_string(target.verse));
        }
        EXPECT_EQ(found, c.expected);
    }
}

// Three entries citing Genesis 1, the last of them with an unclosed tag. Callers take that last
// entry off before writing, since the writer would refuse the whole module.
ModuleContent topics_module(std::string kind, std::string short_name) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create("topical", kind, "Topics");
    content.metadata.short_name = std::move(short_name);
    content.entries = {
        {"Creation", "creation", "", R"(<ref target="GEN 1:1-2">x</ref>)"},
        {"Light", "light", "", R"(<ref target="GEN 1:2">x</ref><ref target="GEN 1:2">y</ref>)"},
        {"Broken", "broken", "", R"(<ref target="GEN 1:1">x</ref><b>)"},
    };
    return content;
}

TEST_F(ModuleOpener, TopicalModulesGetTheirVerseIndex) {
    // The writer refuses ill-formed markup, so the broken entry is planted afterwards.
    auto content = topics_module("topics", "Topics");
    auto broken = content.entries.back();
    content.entries.pop_back();
    auto file = written(content);
    // The markup can be pasted between single quotes because it holds only double quotes.
    execute_sql(file, "INSERT INTO entries VALUES('Broken','broken','','" + broken.markup + "')");
    auto db = open_module(file).value();
    auto const* index = db.built_topic_index();
    ASSERT_NE(index, nullptr);
    // The broken entry keeps its place among the keys although it cites nothing, so entry numbers
    // remain positions in this list.
    EXPECT_EQ(index->keys, (std::vector<std::string>{"Creation", "Light", "Broken"}));
    EXPECT_EQ(index->verses, (std::vector<VersePosition>{{0, 1, 1}, {0, 1, 2}}));
    // Copies the citing entry numbers into a vector so that they can be compared. Verse 1:1 gives
    // only entry 0, as the broken entry's reference to it is dropped; verse 1:2 gives 0 and 1,
    // with Light counted once despite its two references.
    auto const citing = [&](VersePosition verse) {
        auto found = index->entries_citing(verse);
        return std::vector<std::uint32_t>(found.begin(), found.end());
    };
    EXPECT_EQ(citing({0, 1, 1}), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(citing({0, 1, 2}), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(citing({0, 1, 3}), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(citing({0, 0, 9}), (std::vector<std::uint32_t>{}));
}

// A dictionary with the short name "NAVE" has its index ready right after opening. Under another
// name the index is absent until topic_index() is called, which builds it and keeps it for
// built_topic_index().
TEST_F(ModuleOpener, TopicIndexFollowsTheBuiltInShortName) {
    auto content = topics_module("dictionary", "NAVE");
    content.entries.pop_back();
    EXPECT_NE(open_module(written(content)).value().built_topic_index(), nullptr);
    content.metadata.short_name = "Other";
    auto db = open_module(written(content)).value();
    EXPECT_EQ(db.built_topic_index(), nullptr);
    ASSERT_TRUE(db.topic_index());
    EXPECT_EQ(db.built_topic_index()->keys.size(), 2u);
}

TEST_F(ModuleOpener, UnreadableEntryFailsTheTopicalOpen) {
    auto content = topics_module("topics", "Topics");
    content.entries.pop_back();
    auto file = written(content);
    // A blob in the markup column is a read error and fails the whole opening, unlike ill-formed
    // text, which merely leaves its entry without verses.
    execute_sql(file, "UPDATE entries SET markup=x'41' WHERE key='Light'");
    EXPECT_EQ(open_module(file).error().render(),
              "Invalid column type Blob at index: 1, name: markup");
}

TEST_F(ModuleOpener, FirstModuleVerse) {
    auto bible = open_module(written(sample_bible())).value();
    EXPECT_EQ(first_module_verse(bible).value(), (VerseRef{"GEN", 1, 1, ""}));

    ModuleContent commentary;
    commentary.metadata = ModuleMetadata::create("notes", "commentary", "Notes");
    // The commentary entry covers Matthew 5:3b to 5:12. The first verse is taken from the start of
    // that range with its part letter dropped, giving 5:3.
    commentary.commentary = {{{"MAT", 5, 3, "b"}, {"MAT", 5, 12, ""}, "Blessed"}};
    auto notes = open_module(written(commentary)).value();
    EXPECT_EQ(first_module_verse(notes).value(), (VerseRef{"MAT", 5, 3, ""}));

    ModuleContent empty;
    empty.metadata = ModuleMetadata::create("empty", "dictionary", "Empty");
    auto none = open_module(written(empty)).value();
    // A module without verses is no error: the call succeeds and holds an empty optional.
    EXPECT_EQ(first_module_verse(none).value(), std::nullopt);
}

}  // namespace
}  // namespace tamsel
