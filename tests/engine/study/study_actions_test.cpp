#include "engine/study/study_actions.h"

#include "engine/library/sqlite.h"
#include "study_fixture.h"

namespace tamsel::testing {
namespace {

std::vector<std::string> texts(json::Ordered const& value) {
    return value.get<std::vector<std::string>>();
}

void execute(std::string const& module, std::string const& sql) {
    auto db = MUST(sqlite::Database::open(module, sqlite::Database::Access::CreateWritable));
    MUST(db.execute(sql));
}

class StudyActions : public StudyTest {};

TEST_F(StudyActions, KeysAndEntriesOfAnEntryModule) {
    ModuleContent dictionary;
    dictionary.metadata = ModuleMetadata::create("dict", "dictionary", "Dictionary");
    dictionary.entries = {{"zAB", "1", "", "one"},
                          {"Ab", "2", "", "two"},
                          {"xy", "0", "", "<b>first</b>"},
                          {"aB", "2", "", "three"}};
    auto key = write(dictionary);
    EXPECT_EQ(texts(*act("keys", key)), (std::vector<std::string>{"xy", "zAB", "Ab", "aB"}));
    EXPECT_EQ(texts(*act("keys", key, {}, "ab")), (std::vector<std::string>{"zAB", "Ab", "aB"}));
    EXPECT_EQ(*act("entry", key, {}, "xy"), "<b>first</b>");
    auto missing = act("entry", key, {}, "nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().render(), "Query returned no rows");
    execute(key, "UPDATE entries SET markup='<script/>' WHERE key='xy'");
    EXPECT_FALSE(act("entry", key, {}, "xy"));
}

TEST_F(StudyActions, ResourcesAsStoredAndTheirFaults) {
    ModuleContent harmony;
    harmony.metadata = ModuleMetadata::create("gospels", "harmony", "Harmony");
    harmony.resources = {Resource{
        "baptism", "The baptism", "<b>Jordan</b>", std::nullopt, {"Matt 3:13-17", "Mark 1:9-11"}}};
    auto key = write(harmony);
    EXPECT_EQ(json::to_compact(*act("resource", key, {}, "baptism")),
              R"({"key":"baptism","title":"The baptism","markup":"<b>Jordan</b>","picture":null,)"
              R"("passages":["Matt 3:13-17","Mark 1:9-11"]})");
    execute(key, R"(UPDATE resources SET data='{"key":"baptism","title":"T","markup":"m",)"
                 R"("passages":[],"extra":1}')");
    EXPECT_EQ((*act("resource", key, {}, "baptism"))["picture"], nullptr);
    execute(key, R"(UPDATE resources SET data='{"key":"baptism","title":"T","passages":[]}')");
    EXPECT_EQ(act("resource", key, {}, "baptism").error().render(), "missing field `markup`");
    execute(key,
            R"(UPDATE resources SET data='{"key":"","title":"T","markup":"m","passages":[]}')");
    EXPECT_EQ(act("resource", key, {}, "baptism").error().render(), "Missing reading entry name");
    EXPECT_EQ(act("resource", key, {}, "other").error().render(), "Query returned no rows");
}

TEST_F(StudyActions, HarmonyPassagesKeepOverlappingVerses) {
    ModuleContent bible;
    bible.metadata = ModuleMetadata::create("john", "bible", "John");
    bible.add_book("JHN", "John");
    bible.verses = {verse("JHN", 3, 14, "a"), verse("JHN", 3, 15, "b", 16),
                    verse("JHN", 3, 17, "c"), verse("JHN", 3, 18, "d"), verse("JHN", 3, 19, "e")};
    auto key = write(bible);
    auto markups = [](json::Ordered const& value) {
        std::string out;
        for (auto const& verse : value)
            out += verse["markup"].get<std::string>();
        return out;
    };
    EXPECT_EQ(markups(*act("harmony-passage", key, {}, "John 3:16-18")), "bcd");
    EXPECT_EQ(markups(*act("harmony-passage", key, {}, "John 3")), "abcde");
    EXPECT_EQ(markups(*act("harmony-passage", key, {}, "Mark 3")), "");
    EXPECT_EQ(act("harmony-passage", key, {}, "Nowhere 3").error().render(),
              "Unknown book: Nowhere");
}

TEST_F(StudyActions, CommentaryMapsThePassageIntoItsNumbering) {
    ModuleContent commentary;
    commentary.metadata = ModuleMetadata::create("psalms", "commentary", "On the Psalms");
    commentary.metadata.versification = "org";
    commentary.add_book("PSA", "Psalms");
    commentary.commentary = {{VerseRef("PSA", 51, 3), VerseRef("PSA", 51, 4), "Mercy"},
                             {VerseRef("PSA", 51, 1), VerseRef("PSA", 51, 2), "Title"}};
    auto key = write(commentary);
    // The KJV counts the title as no verse: its 51:1 is the commentary's 51:3.
    auto mapped = act("commentary", key, {"PSA", 51, 1}, kjv());
    ASSERT_TRUE(mapped) << mapped.error().render();
    EXPECT_EQ(json::to_compact(*mapped),
              R"([{"start":{"book":"PSA","chapter":51,"verse":3,"part":""},)"
              R"("end":{"book":"PSA","chapter":51,"verse":4,"part":""},"markup":"Mercy"}])");
    EXPECT_EQ((*act("commentary", key, {"PSA", 51, 1}))[0]["markup"], "Title");
    // The KJV's 51:0 stands for the commentary's 51:1 and 51:2, both in the one entry.
    EXPECT_EQ(act("commentary", key, {"PSA", 51, 0}, kjv())->size(), 1u);
    EXPECT_EQ(act("commentary", key, {"PSA", 51, 1}, "/gone.bible").error().render(),
              "This module is no longer installed");
}

TEST_F(StudyActions, CrossReferencesFromTheTreasury) {
    EXPECT_TRUE(act("references", kjv(), {"GEN", 1, 1})->empty());
    ModuleContent treasury;
    treasury.metadata = ModuleMetadata::create("tsk", "commentary", "Cross references");
    treasury.metadata.short_name = "TSK";
    treasury.add_book("GEN", "Genesis");
    treasury.commentary = {
        {VerseRef("GEN", 1, 1), VerseRef("GEN", 1, 1),
         "<ref target=\"John 1:1-2\">John 1:1</ref> <ref target=\"Heb 11:3\">x</ref> "
         "<ref target=\"John 1:2\">again</ref>"}};
    write(treasury);
    auto value = act("references", kjv(), {"GEN", 1, 1});
    ASSERT_TRUE(value) << value.error().render();
    ASSERT_EQ(value->size(), 3u);
    EXPECT_EQ((*value)[0]["reference"], VerseRef("JHN", 1, 1).to_ordered());
    EXPECT_EQ((*value)[1]["reference"], VerseRef("JHN", 1, 2).to_ordered());
    EXPECT_EQ((*value)[2]["reference"], VerseRef("HEB", 11, 3).to_ordered());
    EXPECT_NE((*value)[0]["verses"][0]["markup"].get<std::string>().find("Word"),
              std::string::npos);
}

TEST_F(StudyActions, RelatedTopicsFromNaves) {
    auto nave = (builtin_folder() / "dictionaries" / "nave.dictionary").string();
    auto topics = act("related-topics", nave, {"JHN", 3, 16}, kjv());
    ASSERT_TRUE(topics) << topics.error().render();
    auto keys = texts(*topics);
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    EXPECT_TRUE(act("related-topics", nave, {"GEN", 1, 999})->empty());
    EXPECT_TRUE(act("related-topics", nave, {"XYZ", 1, 1})->empty());
}

TEST_F(StudyActions, CompareListsEveryBibleWithItsNotice) {
    auto genesis = write(numbered_bible("genesis", "eng", "GEN", {{1, 3}}));
    auto exodus = write(numbered_bible("exodus", "eng", "EXO", {{1, 3}}));
    auto value = act("compare", kjv(), {"GEN", 1, 2});
    ASSERT_TRUE(value) << value.error().render();
    std::vector<std::string> keys;
    for (auto const& column : *value)
        keys.push_back(column["key"]);
    auto expected = std::vector<std::string>{genesis, exodus, kjv()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    for (auto const& column : *value) {
        if (column["key"] == exodus) {
            EXPECT_TRUE(column["verses"].empty());
            EXPECT_EQ(column["message"], "This passage does not exist in this Bible.");
        } else {
            ASSERT_EQ(column["verses"].size(), 1u);
            EXPECT_EQ(column["message"], nullptr);
        }
    }
}

TEST_F(StudyActions, DispatchAndModuleErrors) {
    EXPECT_EQ(act("Keys", kjv()).error().render(), "Study query failed: Unknown study action");
    EXPECT_EQ(act("keys", "/gone.dictionary").error().render(),
              "This module is no longer installed");
    EXPECT_FALSE(act("align", kjv(), {"GEN", 1, 1}, "[\"a\"] x"));
    EXPECT_EQ(act("align", kjv(), {"GEN", 1, 1}, "[\"a\"]").error().render(),
              "Study query failed: Choose two to six Bibles");
    auto words = act("words", kjv(), {}, "H430");
    ASSERT_TRUE(words) << words.error().render();
    EXPECT_FALSE((*words)["entry"].get<std::string>().empty());
    EXPECT_EQ(act("words", kjv(), {}, "H43x").error().render(), "Invalid Strong\u2019s number");
}

}  // namespace
}  // namespace tamsel::testing
