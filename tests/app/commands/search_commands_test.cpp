/*
 * Exercises module search, its cancellation, the export of results and the path chooser through
 * the page's commands. Module files are written into the data folder before the app starts, and a
 * module file's path then serves as the key of a search. Progress arrives apart from the answer,
 * as messages on a numbered channel that the shell records. Tests that need two calls to overlap
 * send one without waiting and run the shell's posted work until it is answered. Environment
 * variables steer the exports and the chooser, so they are cleared after each test.
 */
#include <cstdlib>
#include <iostream>
#include <regex>

#include "engine/library/module_content.h"
#include "engine/library/module_writer.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

// Makes a row that covers a single verse, since its end equals its number. The book is fixed to
// GEN; a test that wants another book overwrites it on the finished row.
ChapterVerse verse(std::uint32_t chapter, std::uint32_t number, std::string markup) {
    ChapterVerse row;
    row.reference = VerseRef{"GEN", chapter, number};
    row.end_verse = number;
    row.markup = std::move(markup);
    return row;
}

// Points into the build tree, where the module may be absent; the test that uses it checks for it
// first and skips.
fs::path builtin_kjv() {
    return fs::path(TAMSEL_BINARY_DIR) / "app" / "built-in-books" / "bibles" / "kjv.bible";
}

class SearchCommands : public AppTest {
  protected:
    // Unlike a fixture that starts the app here, this one leaves start() to the tests, so they can
    // put further modules in place beforehand.
    void SetUp() override {
        AppTest::SetUp();
        ModuleContent bible;
        bible.metadata = ModuleMetadata::create("small", "bible", "Small");
        bible.add_book("GEN", "Genesis");
        bible.verses = {verse(1, 1, "In the beginning God"), verse(1, 2, "The earth"),
                        verse(2, 1, "God ended his work")};
        // The path of the written file is kept because search_module takes it as its key.
        m_key = MUST(write_module(data_folder() / "modules", bible)).string();
    }
    // The environment belongs to the process and outlives a test. Clearing it here also covers a
    // test that left early on a failed ASSERT, before its own unsetenv.
    void TearDown() override {
        ::unsetenv("TAMSEL_EXPORT_DIR");
        ::unsetenv("TAMSEL_TEST_PICK");
        AppTest::TearDown();
    }
    // The channel travels as an object whose one member holds its number; a bare number in its
    // place is refused as no channel of the page. Calls within one test take different numbers so
    // that their progress can be told apart.
    json::Value search_args(std::string key, json::Value query, int channel = 7) {
        return {{"key", std::move(key)},
                {"query", std::move(query)},
                {"progress", {{"__tamsel_channel__", channel}}}};
    }
    // Picks one channel's messages out of the shell's common record and keeps their order, so a
    // test can compare the whole sequence of stages.
    std::vector<std::string> messages(std::uint64_t channel) const {
        std::vector<std::string> texts;
        for (auto const& message : m_shell.channel_messages())
            if (message.id == channel)
                texts.push_back(message.json_text);
        return texts;
    }
    // Sends a call without waiting for its answer.
    std::shared_ptr<shell::FakeShell::PageAnswer> send(std::string_view name, json::Value arguments,
                                                       std::string const& label = "main") {
        json::Value message = {{"kind", "invoke"},
                               {"key", m_shell.invoke_key()},
                               {"cmd", name},
                               {"args", std::move(arguments)}};
        // The answer is shared with the shell and is still open on return; `answered` turns true
        // later, while pump_until runs the posted work.
        return m_shell.page_message(label, json::to_compact(message));
    }
    template <typename Done>
    void pump_until(Done done) {
        // Return does not prove that done() held, because the loop also ends after 60 seconds.
        // Callers therefore assert on the state they waited for.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            m_shell.run_posted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Runs whatever was posted since the last round, and gives one round even when done() held
        // at the first check.
        m_shell.run_posted();
    }
    std::size_t running_searches() {
        // The size is read under the map's lock. Tests expect zero once the answers are in, so a
        // finished or cancelled search must have taken its entry out.
        return *m_app->search_jobs->running.with_lock([](auto& map) { return map.size(); });
    }
    std::string copy_kjv() {
        auto target = data_folder() / "modules" / "bibles" / "kjv.bible";
        // copy_file makes no folders and throws if the target exists, so the bibles folder must
        // already be there and the copy can be made once per test.
        fs::copy_file(builtin_kjv(), target);
        return target.string();
    }
    std::string m_key;
};

TEST_F(SearchCommands, StreamsProgressAndReusesTheIndex) {
    ASSERT_TRUE(start());
    // Lower-case "god" has to find "God": of the three verses, 1:1 and 2:1 match, which gives the
    // total of 2.
    auto answer = call("search_module", search_args(m_key, {{"text", "god"}}));
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text,
              R"({"total":2,"books":{"GEN":2},"hits":[{"reference":{"book":"GEN","chapter":1,)"
              R"("verse":1,"part":""},"label":"","markup":"In the beginning God","text":"In the )"
              R"(beginning God"},{"reference":{"book":"GEN","chapter":2,"verse":1,"part":""},)"
              R"("label":"","markup":"God ended his work","text":"God ended his work"}]})");
    // Indexing counts verses, from 0 to the module's 3, while the searching stage reports the 2
    // hits. The three messages must come in this order.
    EXPECT_EQ(messages(7), (std::vector<std::string>{R"({"count":0,"stage":"Indexing"})",
                                                     R"({"count":3,"stage":"Indexing"})",
                                                     R"({"count":2,"stage":"Searching"})"}));
    EXPECT_TRUE(fs::exists(m_root / "local" / "org.orvelletamsel.desktop" / "search"));

    answer = call("search_module", search_args(m_key, {{"text", "nothing"}}, 8));
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, R"({"total":0,"books":{},"hits":[]})");
    // No "Indexing" message this time: the second search of the same module goes straight to
    // searching, which shows that the index was reused.
    EXPECT_EQ(messages(8), std::vector<std::string>{R"({"count":0,"stage":"Searching"})"});
    EXPECT_EQ(running_searches(), 0u);
}

TEST_F(SearchCommands, RefusalsComeBeforeTheSearchStarts) {
    ASSERT_TRUE(start());
    struct Case {
        json::Value arguments;
        std::string text;
    };
    // The cases cover a missing module, an empty query, a negative limit, a malformed channel and
    // a range whose chapters run from 7 back to 5. The third case is the exception that must pass:
    // an unknown query member is ignored and a limit of 0 is accepted.
    Case const cases[] = {
        {search_args("/no/such.bible", {{"text", "god"}}),
         "The selected module is no longer installed"},
        {search_args(m_key, json::Value::object()), "Enter a word or Strong\u2019s number"},
        {search_args(m_key, {{"text", "god"}, {"unknown", 1}, {"limit", 0}}), ""},
        {search_args(m_key, {{"limit", -1}}),
         "invalid args `query` for command `search_module`: invalid value: integer `-1`, expected "
         "u64"},
        {{{"key", m_key}, {"query", json::Value::object()}, {"progress", 3}},
         "invalid args `progress` for command `search_module`: expected a channel of the page"},
        {search_args(m_key, {{"text", "god"}, {"range", "Matt 7-5"}}),
         "Invalid custom range: chapters are reversed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(json::to_compact(c.arguments));
        auto answer = call("search_module", c.arguments);
        // Without an answer the text would mean nothing, so the test stops here.
        ASSERT_TRUE(answer.answered);
        // A case that lists no text is one that has to succeed.
        if (c.text.empty()) {
            EXPECT_TRUE(answer.ok) << answer.text;
        } else {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.text, c.text);
        }
    }
    // Cancelling with no search running is no error.
    EXPECT_EQ(call("cancel_search").text, "null");
}

TEST_F(SearchCommands, CancelAndANewerSearchStopTheWindowsSearch) {
    // The search must still be running when the cancel arrives, which a module of three verses may
    // not allow; hence the full Bible.
    if (!fs::exists(builtin_kjv()))
        GTEST_SKIP() << "the built-in KJV is not built";
    // The copy is made before start(), like the other module files in these tests.
    auto kjv = copy_kjv();
    ASSERT_TRUE(start());
    // The first search builds the KJV's index: cancel it once it reports progress.
    auto first = send("search_module", search_args(kjv, {{"text", "god"}}, 1));
    // A progress message shows that the search is under way. A cancel sent sooner could find
    // nothing to stop and would still answer null.
    pump_until([&] { return !messages(1).empty(); });
    EXPECT_EQ(call("cancel_search").text, "null");
    // The cancel and the search answer separately: cancel_search returns null, and the stopped
    // search then ends its own call with an error.
    pump_until([&] { return first->answered; });
    EXPECT_FALSE(first->ok);
    EXPECT_EQ(first->text, "Search cancelled");
    EXPECT_EQ(running_searches(), 0u);

    // A newer search of the same window stops the older one.
    auto older = send("search_module", search_args(kjv, {{"text", "god"}}, 2));
    pump_until([&] { return !messages(2).empty(); });
    // Sent from "main" like the older search, which is what makes it take that search's place.
    auto newer = call("search_module", search_args(kjv, {{"text", "god"}}, 3));
    // The newer search's answer does not show that the older one has been answered too, so that is
    // waited for separately.
    pump_until([&] { return older->answered; });
    EXPECT_EQ(older->text, "Search cancelled");
    ASSERT_TRUE(newer.ok) << newer.text;
    EXPECT_EQ(running_searches(), 0u);
}

TEST_F(SearchCommands, ExportsWriteNewFiles) {
    ASSERT_TRUE(start());
    // The test does not create this folder, so the export has to make both levels itself.
    auto folder = m_root / "exports" / "nested";
    ::setenv("TAMSEL_EXPORT_DIR", folder.c_str(), 1);
    // Six letters or digits separate one export from the next, and tabSeparated decides between
    // the two extensions.
    std::regex const name(R"(Orvelle-Tamsel-search-[A-Za-z0-9]{6}\.(tsv|txt))");
    auto first = value_of("export_search", {{"text", "a\tb\r\nc\n"}, {"tabSeparated", true}});
    auto second = value_of("export_search", {{"text", ""}, {"tabSeparated", false}});
    // get<std::string>() throws on any other type, so the answers are checked before they are read
    // as paths.
    ASSERT_TRUE(first.is_string() && second.is_string());
    fs::path written(first.get<std::string>()), empty(second.get<std::string>());
    EXPECT_EQ(written.parent_path(), folder);
    EXPECT_TRUE(std::regex_match(written.filename().string(), name));
    EXPECT_EQ(written.extension(), ".tsv");
    EXPECT_EQ(empty.extension(), ".txt");
    // The tab, the CRLF and the lone LF come back unchanged: no line ending is converted on the
    // way to the file.
    EXPECT_EQ(read_text(written), "a\tb\r\nc\n");
    EXPECT_EQ(read_text(empty), "");

    ::unsetenv("TAMSEL_EXPORT_DIR");
    // With the variable gone, the export falls back to the downloads folder.
    auto downloads = value_of("export_search", {{"text", "x"}, {"tabSeparated", false}});
    EXPECT_EQ(fs::path(downloads.get<std::string>()).parent_path(), downloads_folder());
    // Leaving out tabSeparated is an error; it has no default.
    EXPECT_FALSE(call("export_search", {{"text", "x"}}).ok);
}

TEST_F(SearchCommands, ChooserAnswersFromTheVariableOrTheDialogs) {
    ASSERT_TRUE(start());
    ::setenv("TAMSEL_TEST_PICK", "/a b\n\n  \n/c\r\n", 1);
    // The variable is split at line feeds: the empty line is dropped, the line of two spaces is
    // kept, and the carriage return after "/c" is removed, which leaves three paths. The kind is
    // not checked while the variable is set, so "anything" passes.
    EXPECT_EQ(call("pick_paths", {{"kind", "anything"}}).text, R"(["/a b","  ","/c"])");
    ::setenv("TAMSEL_TEST_PICK", "", 1);
    EXPECT_EQ(call("pick_paths", {{"kind", "files"}}).text, "[]");
    ::unsetenv("TAMSEL_TEST_PICK");
    // Now that the dialogs are used the kind does matter, and its case counts: "Files" is not
    // "files".
    EXPECT_EQ(call("pick_paths", {{"kind", "Files"}}).text, "Unknown chooser");
    EXPECT_FALSE(call("pick_paths").ok);
    m_shell.open_answers.push_back({"/x", "/y"});
    EXPECT_EQ(call("pick_paths", {{"kind", "files"}}).text, R"(["/x","/y"])");
    // The one queued answer was used up by the call before. A cancelled chooser answers an empty
    // list, not null.
    EXPECT_EQ(call("pick_paths", {{"kind", "files"}}).text, "[]");
}

// Queries of every kind, scope and page as the page sends them, and each reply as the search
// command answered it when the table was recorded: the replies must not change by a byte.
TEST_F(SearchCommands, EveryQueryAnswersItsRecordedReply) {
    // Holds six verses in three books, with Strong's markup, italics, quotes, an accent and a
    // backslash, so that one module serves word, number, range and escaping queries.
    ModuleContent bible;
    bible.metadata = ModuleMetadata::create("marked", "bible", "Marked");
    bible.add_book("GEN", "Genesis");
    bible.add_book("EXO", "Exodus");
    bible.add_book("JHN", "John");
    bible.verses = {verse(1, 1, R"(In the beginning <w strong="H430">God</w> "created")"),
                    verse(1, 2, "And the <i>earth</i> was without form"),
                    verse(2, 1, "Thus the heavens and the earth were finished")};
    // The heading gives Genesis 2:1 something besides its verse text; none of the recorded replies
    // shows it.
    bible.verses.back().headings = {"Rest"};
    for (auto [book, chapter, number, markup] :
         {std::tuple{"EXO", 3, 14, "I AM THAT I AM"},
          {"JHN", 1, 1, "In the beginning was"},
          {"JHN", 3, 16, "For God so loved the world \u00e9\\tab"}}) {
        // verse() files the row under GEN, so the book is corrected once the row is in the list.
        bible.verses.push_back(verse(chapter, number, markup));
        bible.verses.back().reference.book = book;
    }
    auto const key = MUST(write_module(data_folder() / "modules", bible)).string();
    ASSERT_TRUE(start());
    struct Case {
        json::Value query;
        std::string reply;
    };
    // "the" stands in five verses, all but the one from Exodus. With a limit of 2 the reply lists
    // two hits, yet `total` stays 5 and `books` still counts GEN 3 and JHN 2; an offset of 2 then
    // gives the third and fourth hits. Excluding "earth" removes Genesis 1:2 and 2:1 and leaves 3,
    // and here the total does shrink. The range "Gen 2–3; John" also leaves 3: one verse from
    // Genesis and two from John.
    Case const cases[] =
        {
            {{{"text", "beginning"}},
             R"json(ok {"total":2,"books":{"GEN":1,"JHN":1},"hits":[{"reference":{"book":"GEN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning <w strong=\"H430\">God</w> \"created\"","text":"In the beginning God \"created\""},{"reference":{"book":"JHN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning was","text":"In the beginning was"}]})json"},
            {{{"text", "the"}, {"limit", 2}},
             R"json(ok {"total":5,"books":{"GEN":3,"JHN":2},"hits":[{"reference":{"book":"GEN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning <w strong=\"H430\">God</w> \"created\"","text":"In the beginning God \"created\""},{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"label":"","markup":"And the <i>earth</i> was without form","text":"And the earth was without form"}]})json"},
            {{{"text", "the"}, {"limit", 2}, {"offset", 2}},
             R"json(ok {"total":5,"books":{"GEN":3,"JHN":2},"hits":[{"reference":{"book":"GEN","chapter":2,"verse":1,"part":""},"label":"","markup":"Thus the heavens and the earth were finished","text":"Thus the heavens and the earth were finished"},{"reference":{"book":"JHN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning was","text":"In the beginning was"}]})json"},
            {{{"text", "the earth"}, {"kind", "phrase"}},
             R"json(ok {"total":2,"books":{"GEN":2},"hits":[{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"label":"","markup":"And the <i>earth</i> was without form","text":"And the earth was without form"},{"reference":{"book":"GEN","chapter":2,"verse":1,"part":""},"label":"","markup":"Thus the heavens and the earth were finished","text":"Thus the heavens and the earth were finished"}]})json"},
            {{{"text", "god earth"}, {"kind", "any"}},
             R"json(ok {"total":4,"books":{"GEN":3,"JHN":1},"hits":[{"reference":{"book":"GEN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning <w strong=\"H430\">God</w> \"created\"","text":"In the beginning God \"created\""},{"reference":{"book":"GEN","chapter":1,"verse":2,"part":""},"label":"","markup":"And the <i>earth</i> was without form","text":"And the earth was without form"},{"reference":{"book":"GEN","chapter":2,"verse":1,"part":""},"label":"","markup":"Thus the heavens and the earth were finished","text":"Thus the heavens and the earth were finished"},{"reference":{"book":"JHN","chapter":3,"verse":16,"part":""},"label":"","markup":"For God so loved the world é\\tab","text":"For God so loved the world é\\tab"}]})json"},
            {{{"text", "the"}, {"excluded", "earth"}},
             R"json(ok {"total":3,"books":{"GEN":1,"JHN":2},"hits":[{"reference":{"book":"GEN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning <w strong=\"H430\">God</w> \"created\"","text":"In the beginning God \"created\""},{"reference":{"book":"JHN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning was","text":"In the beginning was"},{"reference":{"book":"JHN","chapter":3,"verse":16,"part":""},"label":"","markup":"For God so loved the world é\\tab","text":"For God so loved the world é\\tab"}]})json"},
            {{{"text", "H430"}},
             R"json(ok {"total":1,"books":{"GEN":1},"hits":[{"reference":{"book":"GEN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning <w strong=\"H430\">God</w> \"created\"","text":"In the beginning God \"created\""}]})json"},
            {{{"text", "beg*"}},
             R"json(ok {"total":2,"books":{"GEN":1,"JHN":1},"hits":[{"reference":{"book":"GEN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning <w strong=\"H430\">God</w> \"created\"","text":"In the beginning God \"created\""},{"reference":{"book":"JHN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning was","text":"In the beginning was"}]})json"},
            {{{"text", "the"}, {"range", "Apostolic Writings"}}, R"json(ok {"total":2,"books":{"JHN":2},"hits":[{"reference":{"book":"JHN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning was","text":"In the beginning was"},{"reference":{"book":"JHN","chapter":3,"verse":16,"part":""},"label":"","markup":"For God so loved the world é\\tab","text":"For God so loved the world é\\tab"}]})json"},
            {{{"text", "the"}, {"range", "Gen 2\u20133; John"}},
             R"json(ok {"total":3,"books":{"GEN":1,"JHN":2},"hits":[{"reference":{"book":"GEN","chapter":2,"verse":1,"part":""},"label":"","markup":"Thus the heavens and the earth were finished","text":"Thus the heavens and the earth were finished"},{"reference":{"book":"JHN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning was","text":"In the beginning was"},{"reference":{"book":"JHN","chapter":3,"verse":16,"part":""},"label":"","markup":"For God so loved the world é\\tab","text":"For God so loved the world é\\tab"}]})json"},
            {{{"text", "the"},
              {"range", "One book"},
              {"current", {{"book", "JHN"}, {"chapter", 1}, {"verse", 1}, {"part", ""}}}},
             R"json(ok {"total":2,"books":{"JHN":2},"hits":[{"reference":{"book":"JHN","chapter":1,"verse":1,"part":""},"label":"","markup":"In the beginning was","text":"In the beginning was"},{"reference":{"book":"JHN","chapter":3,"verse":16,"part":""},"label":"","markup":"For God so loved the world é\\tab","text":"For God so loved the world é\\tab"}]})json"},
            {{{"text", "the"},
              {"range", "Current chapter"},
              {"current", {{"book", "GEN"}, {"chapter", 2}, {"verse", 1}, {"part", ""}}}},
             R"json(ok {"total":1,"books":{"GEN":1},"hits":[{"reference":{"book":"GEN","chapter":2,"verse":1,"part":""},"label":"","markup":"Thus the heavens and the earth were finished","text":"Thus the heavens and the earth were finished"}]})json"},
            {{{"text", "\u00e9"}, {"exact_accents", true}},
             R"json(ok {"total":1,"books":{"JHN":1},"hits":[{"reference":{"book":"JHN","chapter":3,"verse":16,"part":""},"label":"","markup":"For God so loved the world é\\tab","text":"For God so loved the world é\\tab"}]})json"},
            {{{"text", "nothing"}}, R"json(ok {"total":0,"books":{},"hits":[]})json"},
            {{{"text", ""}}, R"json(error Enter a word or Strong’s number)json"},
            {{{"text", "the"}, {"kind", "some"}}, R"json(error Unknown search kind)json"},
            {{{"text", "be*"}, {"kind", "phrase"}},
             R"json(error Exact phrase accepts words; use All words for wildcards or Strong’s numbers)json"},
        };
    for (auto const& c : cases) {
        SCOPED_TRACE(json::to_compact(c.query));
        auto answer = call("search_module", search_args(key, c.query));
        // The outcome is put in front of the text, so one comparison catches both a changed reply
        // and a success that turned into an error.
        auto const reply = (answer.ok ? "ok " : "error ") + answer.text;
        // Setting this variable prints the replies in the form the table holds, ready to be
        // copied. The comparison below still runs, so changed replies fail while they are being
        // recorded.
        if (std::getenv("TAMSEL_RECORD_REPLIES"))
            std::cout << "RECORDED " << reply << "\n";
        EXPECT_EQ(reply, c.reply);
    }
}

}  // namespace
}  // namespace tamsel::testing
