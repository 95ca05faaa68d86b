/*
 * Holds the replies of the study commands to recorded text, byte for byte. The fixture writes six
 * small modules, and placeholders such as {bible} become module paths in the requests and are put
 * back in the replies. One table of requests drives two tests: one sends each row as a
 * study_query, the other sends all rows as a single study_batch. A further test needs no app and
 * compares the text of a word study reply with the JSON built from the same record. Setting
 * TAMSEL_RECORD_REPLIES also prints the replies the app gives.
 */
#include <cstdlib>
#include <iostream>

#include "app/commands/study_replies.h"
#include "base/json.h"
#include "engine/library/module_content.h"
#include "engine/library/module_writer.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

// The row covers a single verse, as its end equals its start. Paragraph, headings and notes keep
// their defaults, and SetUp() fills them in for the first verse of Genesis only.
ChapterVerse verse(std::string book, std::uint32_t chapter, std::uint32_t number,
                   std::string markup) {
    ChapterVerse row;
    row.reference = VerseRef(std::move(book), chapter, number);
    row.end_verse = number;
    row.markup = std::move(markup);
    return row;
}

// A small library of every kind a study pane reads: two Bibles numbered differently, a
// dictionary, a harmony, a commentary and a treasury of cross references. Keys are folder
// paths, so a reply names them as {bible}, {other}, ... and the table reads the same on
// every machine.
class StudyReplies : public AppTest {
  protected:
    // Writes the modules but does not start the app; each test that uses the fixture calls start()
    // once they are on disk. Each module's path is kept beside its placeholder, since the path
    // serves as its key in requests and replies.
    void SetUp() override {
        AppTest::SetUp();
        auto modules = data_folder() / "modules";
        ModuleContent bible;
        bible.metadata = ModuleMetadata::create("small", "bible", "Small");
        // This Bible and {other} number Psalm 51 differently: verse 1 here is verse 3 under "org",
        // and verse 2 is verse 4. The compare, align and commentary replies in the table all rest
        // on this shift of two, so changing either versification changes them.
        bible.metadata.versification = "eng";
        bible.add_book("GEN", "Genesis");
        bible.add_book("PSA", "Psalms");
        // Two verses tag the same word H430, but only the second has a lemma, so a word study
        // counts the form God twice and lists the one lemma "el". The quotes around "moved" make
        // sure that markup is escaped in the replies.
        bible.verses = {verse("GEN", 1, 1, R"(In the beginning <w strong="H430">God</w>)"),
                        verse("GEN", 1, 2, R"(and <w strong="H430" lemma="el">God</w> "moved")"),
                        verse("PSA", 51, 1, "Have mercy"), verse("PSA", 51, 2, "Wash me")};
        bible.verses[0].paragraph = true;
        bible.verses[0].headings = {"The Creation"};
        bible.verses[0].notes = {{"a", "footnote", "Or <i>first</i>"}};
        m_keys.emplace_back("{bible}", MUST(write_module(modules, bible)).string());

        ModuleContent other;
        other.metadata = ModuleMetadata::create("other", "bible", "Other");
        other.metadata.versification = "org";
        // Without Genesis in this Bible, comparing Genesis 1:2 gives it an empty column with a
        // message, while {bible} still answers.
        other.add_book("PSA", "Psalms");
        // Each text names its own number, so a reply shows which verse the mapping arrived at:
        // asking {bible} for Psalm 51:1 must bring "org 51:3" from here.
        for (std::uint32_t number = 1; number <= 4; ++number)
            other.verses.push_back(verse("PSA", 51, number, "org 51:" + std::to_string(number)));
        m_keys.emplace_back("{other}", MUST(write_module(modules, other)).string());

        ModuleContent dictionary;
        dictionary.metadata = ModuleMetadata::create("dict", "dictionary", "Dictionary");
        // The link in Abel's entry is what ties it to Genesis 1:1, so related-topics returns Abel
        // for that verse and leaves out Aaron, whose entry has no link.
        dictionary.entries = {
            {"Aaron", "aaron", "", "A priest"},
            {"Abel", "abel", "", R"(A son, <ref target="Gen 1:1">Gen 1:1</ref>)"}};
        m_keys.emplace_back("{dictionary}", MUST(write_module(modules, dictionary)).string());

        ModuleContent harmony;
        harmony.metadata = ModuleMetadata::create("gospels", "harmony", "Harmony");
        // The empty optional is the picture, which the reply writes as null instead of leaving it
        // out.
        harmony.resources = {Resource{"baptism",
                                      "The baptism",
                                      "<b>Jordan</b>",
                                      std::nullopt,
                                      {"Matt 3:13-17", "Mark 1:9-11"}}};
        m_keys.emplace_back("{harmony}", MUST(write_module(modules, harmony)).string());

        ModuleContent commentary;
        commentary.metadata = ModuleMetadata::create("psalms", "commentary", "On the Psalms");
        commentary.metadata.versification = "org";
        commentary.add_book("PSA", "Psalms");
        // Entries cover ranges and use "org" numbers. With an empty query, Psalm 51:1 is looked up
        // as it stands and falls in 1-2, "Title". With {bible} as the query it is first mapped to
        // verse 3 and falls in 3-4, "Mercy". The later range is stored first, so a lookup cannot
        // simply take the first entry.
        commentary.commentary = {{VerseRef("PSA", 51, 3), VerseRef("PSA", 51, 4), "Mercy"},
                                 {VerseRef("PSA", 51, 1), VerseRef("PSA", 51, 2), "Title"}};
        m_keys.emplace_back("{commentary}", MUST(write_module(modules, commentary)).string());

        // The references action is sent the Bible's key and an empty query, so the app has to find
        // this module by itself.
        ModuleContent treasury;
        treasury.metadata = ModuleMetadata::create("tsk", "commentary", "Cross references");
        treasury.metadata.short_name = "TSK";
        treasury.add_book("GEN", "Genesis");
        // The first link comes back as Genesis 1:2 with its text. The second, Psalm 51:1-2, comes
        // back as verse 0 with no verses, which matches the align reply, where verse 0 of {bible}
        // stands beside verses 1 and 2 of {other}.
        treasury.commentary = {
            {VerseRef("GEN", 1, 1), VerseRef("GEN", 1, 1),
             R"(<ref target="Gen 1:2">Gen 1:2</ref> <ref target="Ps 51:1-2">x</ref>)"}};
        m_keys.emplace_back("{treasury}", MUST(write_module(modules, treasury)).string());
    }

  public:
    // The text with every name of the table written as its module's path.
    std::string key(std::string text) const {
        // The search goes on after the inserted path, so inserted text is not scanned again for
        // the same name. A text without placeholders, such as /gone.bible, passes through
        // unchanged. Queries need this as well as keys: commentary takes a Bible's key as its
        // query, and align takes a JSON list of keys.
        for (auto const& [placeholder, path] : m_keys)
            for (auto at = text.find(placeholder); at != std::string::npos;
                 at = text.find(placeholder, at + path.size()))
                text.replace(at, placeholder.size(), path);
        return text;
    }
    // The answer with every module path written as its name in the table.
    std::string named(std::string text) const {
        // Works like key() with the two sides swapped. A path is found only where the reply holds
        // it exactly as stored, so this relies on module paths that JSON does not need to escape.
        for (auto const& [placeholder, path] : m_keys)
            for (auto at = text.find(path); at != std::string::npos;
                 at = text.find(path, at + placeholder.size()))
                text.replace(at, path.size(), placeholder);
        return text;
    }

  private:
    // Placeholder and module path, in the order in which SetUp() wrote the modules.
    std::vector<std::pair<std::string, std::string>> m_keys;
};

// The part stays empty, as it does in the references of the recorded replies.
json::Value reference(std::string book, std::uint32_t chapter, std::uint32_t number) {
    return {{"book", std::move(book)}, {"chapter", chapter}, {"verse", number}, {"part", ""}};
}

// One request of each study action as the page sends it, and its reply as the study
// commands answered it when the table was recorded: the replies must not change by a byte.
struct Recorded {
    // The key and the query may hold placeholders. The reply starts with "ok " or "error ", which
    // the test adds, followed by the answer's text with the paths turned back into placeholders.
    std::string action, key, book;
    std::uint32_t chapter, verse;
    std::string query, reply;
};

// Built on first use and shared by both tests. The batch test sends the rows in this order, so
// adding, removing or moving a row also changes recorded_batch.
std::vector<Recorded> const& recorded_queries() {
    // The harmony-passage row asks for Genesis 1:2-3 and gets verse 2 alone, because {bible} has
    // no verse 3. In the align rows, one key is too few, a dictionary is not a Bible, and "x"
    // fails as JSON with the parser's message and no "Study query failed" prefix. The good align
    // row pairs verses 0, 1 and 2 of {bible} with 1-2, 3 and 4 of {other}, and keeps the columns
    // in the order of its list. The words action covers both Bibles, occurrences only the one
    // named by the key.
    static std::vector<Recorded> const table =
        {
            {"keys", "{dictionary}", "GEN", 1, 1, "", R"json(ok ["Aaron","Abel"])json"},
            {"keys", "{dictionary}", "GEN", 1, 1, "ab", R"json(ok ["Abel"])json"},
            {"keys", "/gone.dictionary", "GEN", 1, 1, "",
             R"json(error This module is no longer installed)json"},
            {"entry", "{dictionary}", "GEN", 1, 1, "Abel",
             R"json(ok "A son, <ref target=\"Gen 1:1\">Gen 1:1</ref>")json"},
            {"entry", "{dictionary}", "GEN", 1, 1, "nothing",
             R"json(error Query returned no rows)json"},
            {"resource", "{harmony}", "GEN", 1, 1, "baptism",
             R"json(ok {"key":"baptism","title":"The baptism","markup":"<b>Jordan</b>","picture":null,"passages":["Matt 3:13-17","Mark 1:9-11"]})json"},
            {"resource", "{harmony}", "GEN", 1, 1, "other",
             R"json(error Query returned no rows)json"},
            {"harmony-passage", "{bible}", "GEN", 1, 1, "Gen 1:2-3",
             R"json(ok [{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"end_verse":2,"markup":"and <w strong=\"H430\" lemma=\"el\">God</w> \"moved\"","paragraph":false,"notes":[],"headings":[]}])json"},
            {"harmony-passage", "{bible}", "GEN", 1, 1, "Nowhere 3",
             R"json(error Unknown book: Nowhere)json"},
            {"commentary", "{commentary}", "PSA", 51, 1, "",
             R"json(ok [{"start":{"book":"PSA","chapter":51,"verse":1,"part":""},"end":{"book":"PSA","chapter":51,"verse":2,"part":""},"markup":"Title"}])json"},
            {"commentary", "{commentary}", "PSA", 51, 1, "{bible}",
             R"json(ok [{"start":{"book":"PSA","chapter":51,"verse":3,"part":""},"end":{"book":"PSA","chapter":51,"verse":4,"part":""},"markup":"Mercy"}])json"},
            {"commentary", "{commentary}", "PSA", 51, 1, "/gone.bible",
             R"json(error This module is no longer installed)json"},
            {"references", "{bible}", "GEN", 1, 1, "",
             R"json(ok [{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"verses":[{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"end_verse":2,"markup":"and <w strong=\"H430\" lemma=\"el\">God</w> \"moved\"","paragraph":false,"notes":[],"headings":[]}]},{"reference":{"book":"PSA","chapter":51,"verse":0,"part":""},"verses":[]}])json"},
            {"references", "{bible}", "GEN", 1, 2, "", R"json(ok [])json"},
            {"related-topics", "{dictionary}", "GEN", 1, 1, "{bible}", R"json(ok ["Abel"])json"},
            {"related-topics", "{dictionary}", "GEN", 1, 1, "", R"json(ok ["Abel"])json"},
            {"compare", "{bible}", "PSA", 51, 1, "",
             R"json(ok [{"key":"{other}","title":"Other","verses":[{"reference":{"book":"PSA","chapter":51,"verse":3,"part":""},"end_verse":3,"markup":"org 51:3","paragraph":false,"notes":[],"headings":[]}],"message":null},{"key":"{bible}","title":"Small","verses":[{"reference":{"book":"PSA","chapter":51,"verse":1,"part":""},"end_verse":1,"markup":"Have mercy","paragraph":false,"notes":[],"headings":[]}],"message":null}])json"},
            {"compare", "{bible}", "GEN", 1, 2, "",
             R"json(ok [{"key":"{other}","title":"Other","verses":[],"message":"This passage does not exist in this Bible."},{"key":"{bible}","title":"Small","verses":[{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"end_verse":2,"markup":"and <w strong=\"H430\" lemma=\"el\">God</w> \"moved\"","paragraph":false,"notes":[],"headings":[]}],"message":null}])json"},
            {"align", "{bible}", "PSA", 51, 1, "[\"{bible}\",\"{other}\"]",
             R"json(ok [{"reference":{"book":"PSA","chapter":51,"verse":0,"part":""},"origin":"{bible}","columns":[{"key":"{bible}","title":"Small","verses":[],"message":"This passage does not exist in this Bible."},{"key":"{other}","title":"Other","verses":[{"reference":{"book":"PSA","chapter":51,"verse":1,"part":""},"end_verse":1,"markup":"org 51:1","paragraph":false,"notes":[],"headings":[]},{"reference":{"book":"PSA","chapter":51,"verse":2,"part":""},"end_verse":2,"markup":"org 51:2","paragraph":false,"notes":[],"headings":[]}],"message":null}]},{"reference":{"book":"PSA","chapter":51,"verse":1,"part":""},"origin":"{bible}","columns":[{"key":"{bible}","title":"Small","verses":[{"reference":{"book":"PSA","chapter":51,"verse":1,"part":""},"end_verse":1,"markup":"Have mercy","paragraph":false,"notes":[],"headings":[]}],"message":null},{"key":"{other}","title":"Other","verses":[{"reference":{"book":"PSA","chapter":51,"verse":3,"part":""},"end_verse":3,"markup":"org 51:3","paragraph":false,"notes":[],"headings":[]}],"message":null}]},{"reference":{"book":"PSA","chapter":51,"verse":2,"part":""},"origin":"{bible}","columns":[{"key":"{bible}","title":"Small","verses":[{"reference":{"book":"PSA","chapter":51,"verse":2,"part":""},"end_verse":2,"markup":"Wash me","paragraph":false,"notes":[],"headings":[]}],"message":null},{"key":"{other}","title":"Other","verses":[{"reference":{"book":"PSA","chapter":51,"verse":4,"part":""},"end_verse":4,"markup":"org 51:4","paragraph":false,"notes":[],"headings":[]}],"message":null}]}])json"},
            {"align", "{bible}", "PSA", 51, 1, "[\"{bible}\"]",
             R"json(error Study query failed: Choose two to six Bibles)json"},
            {"align", "{bible}", "PSA", 51, 1, "[\"{bible}\",\"{dictionary}\"]",
             R"json(error Study query failed: Comparison requires Bibles)json"},
            {"align", "{bible}", "PSA", 51, 1, "x",
             R"json(error expected value at line 1 column 1)json"},
            {"words", "{bible}", "GEN", 1, 1, "H430", R"json(ok {"entry":"Strong’s Hebrew lexicon supplies word meanings. Show it again in Library → Built-in books if hidden. No entry H430 is available.","bibles":[{"key":"{other}","title":"Other","tagged":false,"forms":{},"lemmas":[],"references":[]},{"key":"{bible}","title":"Small","tagged":true,"forms":{"God":2},"lemmas":["el"],"references":[{"book":"GEN","chapter":1,"verse":1,"part":""},{"book":"GEN","chapter":1,"verse":2,"part":""}]}]})json"},
            {"occurrences", "{bible}", "GEN", 1, 1, "H430",
             R"json(ok {"entry":"Strong’s Hebrew lexicon supplies word meanings. Show it again in Library → Built-in books if hidden. No entry H430 is available.","bibles":[{"key":"{bible}","title":"Small","tagged":true,"forms":{"God":2},"lemmas":["el"],"references":[{"book":"GEN","chapter":1,"verse":1,"part":""},{"book":"GEN","chapter":1,"verse":2,"part":""}]}]})json"},
            {"words", "{bible}", "GEN", 1, 1, "H43x", R"json(error Invalid Strong’s number)json"},
            {"Keys", "{bible}", "GEN", 1, 1, "",
             R"json(error Study query failed: Unknown study action)json"},
        };
    return table;
}

// The same requests as one batch, word studies refused in it.
constexpr char const* recorded_batch =
    R"json([{"value":["Aaron","Abel"],"error":null},{"value":["Abel"],"error":null},{"value":null,"error":"This module is no longer installed"},{"value":"A son, <ref target=\"Gen 1:1\">Gen 1:1</ref>","error":null},{"value":null,"error":"Query returned no rows"},{"value":{"key":"baptism","title":"The baptism","markup":"<b>Jordan</b>","picture":null,"passages":["Matt 3:13-17","Mark 1:9-11"]},"error":null},{"value":null,"error":"Query returned no rows"},{"value":[{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"end_verse":2,"markup":"and <w strong=\"H430\" lemma=\"el\">God</w> \"moved\"","paragraph":false,"notes":[],"headings":[]}],"error":null},{"value":null,"error":"Unknown book: Nowhere"},{"value":[{"start":{"book":"PSA","chapter":51,"verse":1,"part":""},"end":{"book":"PSA","chapter":51,"verse":2,"part":""},"markup":"Title"}],"error":null},{"value":[{"start":{"book":"PSA","chapter":51,"verse":3,"part":""},"end":{"book":"PSA","chapter":51,"verse":4,"part":""},"markup":"Mercy"}],"error":null},{"value":null,"error":"This module is no longer installed"},{"value":[{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"verses":[{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"end_verse":2,"markup":"and <w strong=\"H430\" lemma=\"el\">God</w> \"moved\"","paragraph":false,"notes":[],"headings":[]}]},{"reference":{"book":"PSA","chapter":51,"verse":0,"part":""},"verses":[]}],"error":null},{"value":[],"error":null},{"value":["Abel"],"error":null},{"value":["Abel"],"error":null},{"value":[{"key":"{other}","title":"Other","verses":[{"reference":{"book":"PSA","chapter":51,"verse":3,"part":""},"end_verse":3,"markup":"org 51:3","paragraph":false,"notes":[],"headings":[]}],"message":null},{"key":"{bible}","title":"Small","verses":[{"reference":{"book":"PSA","chapter":51,"verse":1,"part":""},"end_verse":1,"markup":"Have mercy","paragraph":false,"notes":[],"headings":[]}],"message":null}],"error":null},{"value":[{"key":"{other}","title":"Other","verses":[],"message":"This passage does not exist in this Bible."},{"key":"{bible}","title":"Small","verses":[{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"end_verse":2,"markup":"and <w strong=\"H430\" lemma=\"el\">God</w> \"moved\"","paragraph":false,"notes":[],"headings":[]}],"message":null}],"error":null},{"value":[{"reference":{"book":"PSA","chapter":51,"verse":0,"part":""},"origin":"{bible}","columns":[{"key":"{bible}","title":"Small","verses":[],"message":"This passage does not exist in this Bible."},{"key":"{other}","title":"Other","verses":[{"reference":{"book":"PSA","chapter":51,"verse":1,"part":""},"end_verse":1,"markup":"org 51:1","paragraph":false,"notes":[],"headings":[]},{"reference":{"book":"PSA","chapter":51,"verse":2,"part":""},"end_verse":2,"markup":"org 51:2","paragraph":false,"notes":[],"headings":[]}],"message":null}]},{"reference":{"book":"PSA","chapter":51,"verse":1,"part":""},"origin":"{bible}","columns":[{"key":"{bible}","title":"Small","verses":[{"reference":{"book":"PSA","chapter":51,"verse":1,"part":""},"end_verse":1,"markup":"Have mercy","paragraph":false,"notes":[],"headings":[]}],"message":null},{"key":"{other}","title":"Other","verses":[{"reference":{"book":"PSA","chapter":51,"verse":3,"part":""},"end_verse":3,"markup":"org 51:3","paragraph":false,"notes":[],"headings":[]}],"message":null}]},{"reference":{"book":"PSA","chapter":51,"verse":2,"part":""},"origin":"{bible}","columns":[{"key":"{bible}","title":"Small","verses":[{"reference":{"book":"PSA","chapter":51,"verse":2,"part":""},"end_verse":2,"markup":"Wash me","paragraph":false,"notes":[],"headings":[]}],"message":null},{"key":"{other}","title":"Other","verses":[{"reference":{"book":"PSA","chapter":51,"verse":4,"part":""},"end_verse":4,"markup":"org 51:4","paragraph":false,"notes":[],"headings":[]}],"message":null}]}],"error":null},{"value":null,"error":"Study query failed: Choose two to six Bibles"},{"value":null,"error":"Study query failed: Comparison requires Bibles"},{"value":null,"error":"expected value at line 1 column 1"},{"value":null,"error":"Word indexing uses the background command"},{"value":null,"error":"Word indexing uses the background command"},{"value":null,"error":"Word indexing uses the background command"},{"value":null,"error":"Study query failed: Unknown study action"}])json";

// Sends each row on its own. A mismatch does not stop the loop, so one run reports every row that
// changed, with the trace naming its action, key and query.
TEST_F(StudyReplies, EveryActionAnswersItsRecordedReply) {
    ASSERT_TRUE(start());
    for (auto const& row : recorded_queries()) {
        SCOPED_TRACE(row.action + " " + row.key + " " + row.query);
        json::Value arguments = {{"action", row.action},
                                 {"key", key(row.key)},
                                 {"reference", reference(row.book, row.chapter, row.verse)},
                                 {"query", key(row.query)}};
        auto answer = call("study_query", arguments);
        // Putting the outcome in front makes it part of the comparison, so an error cannot pass
        // for a value with the same text.
        auto const reply = named((answer.ok ? "ok " : "error ") + answer.text);
        // The variable counts as set even when it is empty. The comparison below still runs, so a
        // changed reply is printed and also fails the test.
        if (std::getenv("TAMSEL_RECORD_REPLIES"))
            std::cout << "RECORDED " << reply << "\n";
        EXPECT_EQ(reply, row.reply);
    }
}

// The word study's reply is written straight into text; it must stay the study record's JSON
// form byte for byte: members in declaration order, forms in byte order, escapes and all.
TEST(WordStudyReply, IsTheJsonOfTheStudyRecord) {
    // A record with empty collections: forms must come out as {} and the two lists as [], with no
    // member left out.
    BibleWordStudy untagged{"/a/plain.bible", "Plain", false, {}, {}, {}};
    // Gathers the awkward values in one record: quotes and a backslash in the key, a tab, a
    // control character and multi-byte characters in the title, an empty form and two forms that
    // are not valid UTF-8. The count 18446744073709551615 is the largest 64-bit value and the
    // chapter 4294967295 the largest 32-bit one, so a signed or narrower conversion would change
    // the digits.
    BibleWordStudy tagged{
        "/b/\"quoted\" \\ key.bible",
        "Title \t with \x01 and \xC3\xA9\xE2\x80\xA8",
        true,
        {{"", 1}, {"God", 18446744073709551615u}, {"bad \xC3 byte", 3}, {"\xFF", 4}},
        {"", "el", "line\nbreak"},
        {VerseRef("GEN", 1, 1), VerseRef("PSA", 4294967295u, 0, "a\"b"),
         VerseRef("", 0, 0, "\x7f")}};
    // Three shapes: a default record, an entry without Bibles, and three Bibles in a row. The last
    // puts the untagged record both first and last, with the full one in between, so the
    // separators around each are tried.
    for (auto const& study : {tamsel::WordStudy{}, tamsel::WordStudy{"<b>entry</b> \"\\", {}},
                              tamsel::WordStudy{"x", {untagged, tagged, untagged}}}) {
        // The ordered type keeps members as they are inserted, so the order written in this loop
        // is the order the reply must have. A member added to the study record has to be added
        // here at the same place.
        json::Ordered bibles = json::Ordered::array();
        for (auto const& bible : study.bibles) {
            json::Ordered forms = json::Ordered::object();
            // Forms are inserted as the record yields them, so the expected text takes over the
            // record's own order.
            for (auto const& [form, count] : bible.forms)
                forms[form] = count;
            json::Ordered references = json::Ordered::array();
            for (auto const& reference : bible.references)
                references.push_back(reference.to_ordered());
            bibles.push_back({{"key", bible.key},
                              {"title", bible.title},
                              {"tagged", bible.tagged},
                              {"forms", forms},
                              {"lemmas", bible.lemmas},
                              {"references", references}});
        }
        json::Ordered expected = {{"entry", study.entry}, {"bibles", bibles}};
        // For the forms that are not valid UTF-8, the outcome of to_compact() is the measure: the
        // reply must treat the bad bytes in the same way.
        EXPECT_EQ(commands::word_study_reply(study), json::to_compact(expected));
    }
}

// Sends the whole table as one batch. Rows keep the value or message they get alone, except for
// words and occurrences, which are all refused with the pointer to the background command. That
// includes the row with H43x: its number is not judged here, so the message differs from the one
// in the table.
TEST_F(StudyReplies, ABatchAnswersItsRecordedReply) {
    ASSERT_TRUE(start());
    json::Value requests = json::Value::array();
    for (auto const& row : recorded_queries())
        requests.push_back({{"action", row.action},
                            {"key", key(row.key)},
                            {"reference", reference(row.book, row.chapter, row.verse)},
                            {"query", key(row.query)}});
    auto answer = call("study_batch", {{"requests", requests}});
    // The batch succeeds as a whole although many of its elements carry errors, because each error
    // stays in its own element.
    ASSERT_TRUE(answer.ok) << answer.text;
    // The paths are put back as placeholders across the whole array at once, as one reply can name
    // several modules.
    auto const reply = named(answer.text);
    if (std::getenv("TAMSEL_RECORD_REPLIES"))
        std::cout << "RECORDED " << reply << "\n";
    EXPECT_EQ(reply, recorded_batch);
}

}  // namespace
}  // namespace tamsel::testing
