/*
 * Runs the study actions on module files written for each test and on the built-in books. A test
 * usually builds its content in memory, writes it through the fixture to get a key, and passes
 * that key with the catalogue to the action. Some tests then change the stored rows with SQL to
 * see how the next read treats them. Much of what is checked is the line between an empty result,
 * which is a success, and an error with its exact message.
 */
#include "engine/study/study_actions.h"

#include "engine/library/sqlite.h"
#include "study_fixture.h"

namespace tamsel::testing {
namespace {

// Changes a module behind the catalogue's back, to store data that the test's own content did not
// hold. The connection closes on return, so the next action reads the changed rows.
void execute(std::string const& module, std::string const& sql) {
    auto db = MUST(sqlite::Database::open(module, sqlite::Database::Access::CreateWritable));
    MUST(db.execute(sql));
}

// Joins the markup in the order received. With one letter per verse, a single string shows which
// verses came back and in what order.
std::string markups(std::vector<ChapterVerse> const& verses) {
    std::string out;
    for (auto const& verse : verses)
        out += verse.markup;
    return out;
}

class StudyActions : public StudyTest {};

TEST_F(StudyActions, KeysAndEntriesOfAnEntryModule) {
    ModuleContent dictionary;
    dictionary.metadata = ModuleMetadata::create("dict", "dictionary", "Dictionary");
    // The second value of each entry sets the order of the list: 0, 1, 2, 2 gives xy first, then
    // zAB, then the two entries with 2.
    dictionary.entries = {{"zAB", "1", "", "one"},
                          {"Ab", "2", "", "two"},
                          {"xy", "0", "", "<b>first</b>"},
                          {"aB", "2", "", "three"}};
    auto key = write(dictionary);
    EXPECT_EQ(MUST(list_entry_keys(*m_modules, key, "")),
              (std::vector<std::string>{"xy", "zAB", "Ab", "aB"}));
    // The search text matches anywhere in the key and ignores case, so "ab" finds zAB as well as
    // Ab and aB. The order stays that of the full list.
    EXPECT_EQ(MUST(list_entry_keys(*m_modules, key, "ab")),
              (std::vector<std::string>{"zAB", "Ab", "aB"}));
    EXPECT_EQ(MUST(read_entry_markup(*m_modules, key, "xy")), "<b>first</b>");
    auto missing = read_entry_markup(*m_modules, key, "nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().render(), "Query returned no rows");
    // Markup is checked when it is read, not only when it is written: a script element put
    // straight into the row makes the read fail.
    execute(key, "UPDATE entries SET markup='<script/>' WHERE key='xy'");
    EXPECT_FALSE(read_entry_markup(*m_modules, key, "xy"));
}

TEST_F(StudyActions, ResourcesAsStoredAndTheirFaults) {
    ModuleContent harmony;
    harmony.metadata = ModuleMetadata::create("gospels", "harmony", "Harmony");
    Resource const baptism{
        "baptism", "The baptism", "<b>Jordan</b>", std::nullopt, {"Matt 3:13-17", "Mark 1:9-11"}};
    harmony.resources = {baptism};
    auto key = write(harmony);
    // Reads the module afresh at each call, so every check sees the row as the last execute left
    // it.
    auto resource = [&](std::string_view name) {
        return read_study_resource(*m_modules, key, name);
    };
    EXPECT_EQ(MUST(resource("baptism")), baptism);
    // The two raw strings join into one statement. An unknown field is ignored and an absent
    // picture reads as none, so neither is an error.
    execute(key, R"(UPDATE resources SET data='{"key":"baptism","title":"T","markup":"m",)"
                 R"("passages":[],"extra":1}')");
    EXPECT_EQ(MUST(resource("baptism")).picture, std::nullopt);
    // A field that is required is named in the error when it is absent.
    execute(key, R"(UPDATE resources SET data='{"key":"baptism","title":"T","passages":[]}')");
    EXPECT_EQ(resource("baptism").error().render(), "missing field `markup`");
    // The row is still found under its name, but an empty key inside its data is refused.
    execute(key,
            R"(UPDATE resources SET data='{"key":"","title":"T","markup":"m","passages":[]}')");
    EXPECT_EQ(resource("baptism").error().render(), "Missing reading entry name");
    // Asking for a name without a row gives a different error from a row with faulty data.
    EXPECT_EQ(resource("other").error().render(), "Query returned no rows");
}

TEST_F(StudyActions, HarmonyPassagesKeepOverlappingVerses) {
    ModuleContent bible;
    bible.metadata = ModuleMetadata::create("john", "bible", "John");
    bible.add_book("JHN", "John");
    // The second row covers verses 15 and 16 together, so verse 16 has no row of its own.
    bible.verses = {verse("JHN", 3, 14, "a"), verse("JHN", 3, 15, "b", 16),
                    verse("JHN", 3, 17, "c"), verse("JHN", 3, 18, "d"), verse("JHN", 3, 19, "e")};
    auto key = write(bible);
    auto passage = [&](std::string_view text) {
        return markups(
            MUST(read_harmony_passage(*m_modules, key, MUST(ParsedReference::parse(text)))));
    };
    // The passage begins at 16, inside the row for 15-16. That row is returned whole, which puts
    // "b" in front of "c" and "d".
    EXPECT_EQ(passage("John 3:16-18"), "bcd");
    EXPECT_EQ(passage("John 3"), "abcde");
    // A known book which this Bible does not hold gives an empty passage. A name that is no book
    // at all already fails in parsing, as the last check shows.
    EXPECT_EQ(passage("Mark 3"), "");
    EXPECT_EQ(ParsedReference::parse("Nowhere 3").error().render(), "Unknown book: Nowhere");
}

TEST_F(StudyActions, CommentaryMapsThePassageIntoItsNumbering) {
    ModuleContent commentary;
    commentary.metadata = ModuleMetadata::create("psalms", "commentary", "On the Psalms");
    commentary.metadata.versification = "org";
    commentary.add_book("PSA", "Psalms");
    // The later passage is stored first, so picking the first row regardless of the verse would
    // give "Mercy" where "Title" is expected.
    commentary.commentary = {{VerseRef("PSA", 51, 3), VerseRef("PSA", 51, 4), "Mercy"},
                             {VerseRef("PSA", 51, 1), VerseRef("PSA", 51, 2), "Title"}};
    auto key = write(commentary);
    auto const bible = kjv();
    // `numbered_in` is the key of the Bible in whose numbering the verse is given. An empty key
    // takes the verse as the commentary's own number.
    auto entries = [&](std::uint32_t verse_number, std::string_view numbered_in) {
        return list_commentary(*m_modules, key, {VerseRef("PSA", 51, verse_number), numbered_in});
    };
    // The KJV counts the title as no verse: its 51:1 is the commentary's 51:3.
    auto mapped = entries(1, bible);
    ASSERT_TRUE(mapped) << mapped.error().render();
    EXPECT_EQ(
        *mapped,
        (std::vector<CommentaryEntry>{{VerseRef("PSA", 51, 3), VerseRef("PSA", 51, 4), "Mercy"}}));
    // The same 51:1 without a Bible is not mapped and so meets the entry for 51:1-2.
    EXPECT_EQ(MUST(entries(1, ""))[0].markup, "Title");
    // The KJV's 51:0 stands for the commentary's 51:1 and 51:2, both in the one entry.
    EXPECT_EQ(MUST(entries(0, bible)).size(), 1u);
    // The Bible is needed for the mapping, so one that is not installed is an error and not a
    // reason to skip the mapping.
    EXPECT_EQ(entries(1, "/gone.bible").error().render(), "This module is no longer installed");
}

TEST_F(StudyActions, CrossReferencesFromTheTreasury) {
    // Without a treasury in the catalogue the list is empty, and that is a success.
    EXPECT_TRUE(MUST(list_cross_references(*m_modules, kjv(), {"GEN", 1, 1})).empty());
    ModuleContent treasury;
    treasury.metadata = ModuleMetadata::create("tsk", "commentary", "Cross references");
    treasury.metadata.short_name = "TSK";
    treasury.add_book("GEN", "Genesis");
    // The range John 1:1-2 becomes two references and Hebrews adds a third. The last link repeats
    // John 1:2 and adds nothing.
    treasury.commentary = {
        {VerseRef("GEN", 1, 1), VerseRef("GEN", 1, 1),
         "<ref target=\"John 1:1-2\">John 1:1</ref> <ref target=\"Heb 11:3\">x</ref> "
         "<ref target=\"John 1:2\">again</ref>"}};
    // The returned key is not needed: the action finds the treasury in the catalogue by itself.
    write(treasury);
    auto value = list_cross_references(*m_modules, kjv(), {"GEN", 1, 1});
    ASSERT_TRUE(value) << value.error().render();
    // Stops the test before the indexing below if the count is wrong. The references are expected
    // in the order the links first name them.
    ASSERT_EQ(value->size(), 3u);
    EXPECT_EQ((*value)[0].reference, VerseRef("JHN", 1, 1));
    EXPECT_EQ((*value)[1].reference, VerseRef("JHN", 1, 2));
    EXPECT_EQ((*value)[2].reference, VerseRef("HEB", 11, 3));
    // Each reference brings its verse text from the Bible passed in, here the KJV.
    EXPECT_NE((*value)[0].verses[0].markup.find("Word"), std::string::npos);
}

TEST_F(StudyActions, RelatedTopicsFromNaves) {
    auto nave = (builtin_folder() / "dictionaries" / "nave.dictionary").string();
    auto const bible = kjv();
    auto topics = list_related_topics(*m_modules, nave, {{"JHN", 3, 16}, bible});
    ASSERT_TRUE(topics) << topics.error().render();
    auto const& keys = *topics;
    // An empty list would pass the two checks that follow.
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // In a sorted list equal keys stand side by side, so this finds any repeat.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    // A verse number that no topic names, and below it an unknown book code, give an empty list
    // and no error.
    EXPECT_TRUE(MUST(list_related_topics(*m_modules, nave, {{"GEN", 1, 999}, bible})).empty());
    EXPECT_TRUE(MUST(list_related_topics(*m_modules, nave, {{"XYZ", 1, 1}, bible})).empty());
}

TEST_F(StudyActions, CompareListsEveryBibleWithItsNotice) {
    auto genesis = write(numbered_bible("genesis", "eng", "GEN", {{1, 3}}));
    auto exodus = write(numbered_bible("exodus", "eng", "EXO", {{1, 3}}));
    auto value = compare_bibles(*m_modules, kjv(), {"GEN", 1, 2});
    ASSERT_TRUE(value) << value.error().render();
    std::vector<std::string> keys;
    for (auto const& column : *value)
        keys.push_back(column.key);
    // The temporary folder's name is random, so the expected keys are sorted here the way the
    // action sorts its columns.
    auto expected = std::vector<std::string>{genesis, exodus, kjv()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    for (auto const& column : *value) {
        // A Bible without the passage keeps its column, with a message in place of verses. The
        // others have one verse and no message.
        if (column.key == exodus) {
            EXPECT_TRUE(column.verses.empty());
            EXPECT_EQ(column.message, "This passage does not exist in this Bible.");
        } else {
            ASSERT_EQ(column.verses.size(), 1u);
            EXPECT_EQ(column.message, std::nullopt);
        }
    }
}

TEST_F(StudyActions, ModuleErrors) {
    // Both actions look their module up in the catalogue first and report a missing one in the
    // same words.
    EXPECT_EQ(list_entry_keys(*m_modules, "/gone.dictionary", "").error().render(),
              "This module is no longer installed");
    EXPECT_EQ(compare_bibles(*m_modules, "/gone.bible", {"GEN", 1, 1}).error().render(),
              "This module is no longer installed");
}

}  // namespace
}  // namespace tamsel::testing
