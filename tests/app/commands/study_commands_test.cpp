/*
 * Exercises the study_query and study_batch page commands on a small dictionary, and on the
 * built-in KJV where it has been built. The fixture writes the dictionary but leaves start() to
 * each test, so a test can install more modules first. A batch answers its elements one by one and
 * refuses word studies, while a single query carries them out. The last test keeps a study running
 * in the background and reads through other commands meanwhile.
 */
#include "engine/library/module_content.h"
#include "engine/library/module_writer.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

// The file exists only if the build has produced it, so a caller checks before copying.
fs::path builtin_kjv() {
    return fs::path(TAMSEL_BINARY_DIR) / "app" / "built-in-books" / "bibles" / "kjv.bible";
}

// The reference is fixed at Genesis 1:1, as these tests vary only the action, the key and the
// query.
json::Value request(std::string action, std::string key, std::string query = "") {
    return {{"action", std::move(action)},
            {"key", std::move(key)},
            {"reference", {{"book", "GEN"}, {"chapter", 1}, {"verse", 1}, {"part", ""}}},
            {"query", std::move(query)}};
}

class StudyCommands : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ModuleContent dictionary;
        dictionary.metadata = ModuleMetadata::create("dict", "dictionary", "Dictionary");
        dictionary.entries = {{"Aaron", "aaron", "", "A priest"}, {"Abel", "abel", "", "A son"}};
        m_dictionary = MUST(write_module(data_folder() / "modules", dictionary)).string();
    }
    // Path of the written module, which is also its key in requests.
    std::string m_dictionary;
};

// Well-formed elements fail alone: the second and third carry an error and a null value, and the
// fourth is still answered. Action names are matched by case, so "Keys" is unknown.
TEST_F(StudyCommands, BatchesAnswerEveryRequestInOrder) {
    ASSERT_TRUE(start());
    EXPECT_EQ(call("study_batch", {{"requests", json::Value::array()}}).text, "[]");
    json::Value requests =
        json::Value::array({request("keys", m_dictionary), request("words", m_dictionary, "H430"),
                            request("Keys", m_dictionary), request("entry", m_dictionary, "Abel")});
    auto answer = call("study_batch", {{"requests", requests}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, R"([{"value":["Aaron","Abel"],"error":null},)"
                           R"({"value":null,"error":"Word indexing uses the background command"},)"
                           R"({"value":null,"error":"Study query failed: Unknown study action"},)"
                           R"({"value":"A son","error":null}])");

    // One malformed element fails the whole batch.
    requests.push_back(json::Value::array({"keys", m_dictionary, "x"}));
    answer = call("study_batch", {{"requests", requests}});
    EXPECT_FALSE(answer.ok);
    // rfind() from position 0 can match only at the start, which makes this a prefix check and
    // leaves the parser's detail open.
    EXPECT_EQ(answer.text.rfind("invalid args `requests` for command `study_batch`: ", 0), 0u)
        << answer.text;
    // A string that holds JSON does not count as an array.
    EXPECT_FALSE(call("study_batch", {{"requests", "[]"}}).ok);
}

TEST_F(StudyCommands, QueriesRouteWordStudiesAndOtherActions) {
    ASSERT_TRUE(start());
    // The query narrows the keys without regard to case: "ab" finds Abel and leaves out Aaron.
    EXPECT_EQ(call("study_query", request("keys", m_dictionary, "ab")).text, R"(["Abel"])");
    EXPECT_EQ(call("study_query", request("Words", m_dictionary, "H430")).text,
              "Study query failed: Unknown study action");
    // The lexicon lookup refuses the number before any index work, with its message alone.
    EXPECT_EQ(call("study_query", request("words", m_dictionary, "h430")).text,
              "Invalid Strong\u2019s number");
    // The fixture installs no Bible, so the list is empty, yet the entry is still text.
    auto words = value_of("study_query", request("words", m_dictionary, "H430"));
    EXPECT_TRUE(words["bibles"].empty());
    EXPECT_TRUE(words["entry"].is_string());
    EXPECT_FALSE(call("study_query", {{"action", "keys"}}).ok);
}

TEST_F(StudyCommands, AWordIndexBuildDoesNotHoldTheCatalogue) {
    if (!fs::exists(builtin_kjv()))
        GTEST_SKIP() << "the built-in KJV is not built";
    auto kjv = data_folder() / "modules" / "bibles" / "kjv.bible";
    fs::create_directories(kjv.parent_path());
    fs::copy_file(builtin_kjv(), kjv);
    ASSERT_TRUE(start());
    // Sent as a raw page message because call() returns the finished answer, and here the study
    // has to be left running.
    json::Value message = {{"kind", "invoke"},
                           {"key", m_shell.invoke_key()},
                           {"cmd", "occurrences"},
                           {"args", request("occurrences", kjv.string(), "H430")}};
    message["cmd"] = "study_query";
    auto study = m_shell.page_message("main", json::to_compact(message));
    // The first study builds the KJV's word index, which takes far longer than these reads;
    // they answer while it runs, so they cannot have waited for it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The study folder is taken as the sign that the study is under way, so the reads overlap it.
    // After five seconds the test goes on regardless.
    while (!fs::exists(m_root / "local" / "org.orvelletamsel.desktop" / "study") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto chapter = call("read_chapter", {{"key", kjv.string()}, {"book", "GEN"}, {"chapter", 1}});
    auto catalogue = call("module_catalog");
    // Sampled before the loop below, which lets the study finish.
    bool const study_still_running = !study->answered;
    EXPECT_TRUE(chapter.ok && catalogue.ok);
    EXPECT_TRUE(study_still_running) << "the reads waited for the word index";

    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Posted work is run here while waiting so that the reply can be delivered; after 60 seconds
    // the assertion below reports a missing answer.
    while (!study->answered && std::chrono::steady_clock::now() < deadline) {
        m_shell.run_posted();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(study->ok) << study->text;
    auto value = json::parse(study->text);
    ASSERT_TRUE(value);
    ASSERT_EQ((*value)["bibles"].size(), 1u);
    EXPECT_GT((*value)["bibles"][0]["references"].size(), 2000u);
}

}  // namespace
}  // namespace tamsel::testing
