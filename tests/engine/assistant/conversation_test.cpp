#include "engine/assistant/conversation.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/assistant/claude_program.h"
#include "engine/assistant/request_log.h"
#include "engine/documents/options_store.h"
#include "tests/engine/assistant/company_stand_in.h"
#include "tests/engine/assistant/process_watch.h"
#include "tests/engine/assistant/scratch_tree.h"

namespace tamsel::assistant {
namespace {

using namespace std::chrono_literals;
using tamsel::testing::read_text;
using tamsel::testing::ScopedVariable;
using tamsel::testing::ScratchTree;

fs::path builtin_folder() {
    return fs::path(TAMSEL_BINARY_DIR) / "app" / "built-in-books";
}

// The log holds one JSON record on each line. Every line must parse, since the result is used
// unchecked.
std::vector<json::Value> log_records(fs::path const& file) {
    std::vector<json::Value> records;
    std::istringstream lines(read_text(file));
    for (std::string line; std::getline(lines, line);)
        records.push_back(*json::parse(line));
    return records;
}

// A model that answers each request with the next of its replies (OpenAI's form), keeping
// the conversation each request carried. Once its replies run out it asks for the catalog.
class ScriptedModel {
  public:
    // The handler keeps a pointer to this object, so the model must stay where it was built and
    // outlive the requests of its test. Building a new one replaces the handler of the one before.
    explicit ScriptedModel(CompanyStandIn& company) {
        company.answer([this](httplib::Request const& request, httplib::Response& response) {
            std::string reply = R"({"op":"catalog"})";
            std::function<void()> before;
            {
                // The lock covers only the copying out. The action below runs without it, so it
                // may call say() or conversations() without blocking on itself.
                std::lock_guard lock(m_mutex);
                auto body = json::parse(request.body);
                // The conversation is JSON inside a string inside JSON, so it is parsed a second
                // time. A body that does not parse is kept as an empty value, which keeps the
                // number of entries equal to the number of requests.
                m_conversations.push_back(
                    body ? *json::parse((*body)["messages"][1]["content"].get<std::string>())
                         : json::Value());
                if (!m_replies.empty()) {
                    reply = m_replies.front();
                    m_replies.pop_front();
                }
                before = m_before_reply;
            }
            // The request has arrived but is not answered yet, so whatever the action changes
            // happens in the middle of a round.
            if (before)
                before();
            json::Value answer = {{"choices", {{{"message", {{"content", reply}}}}}}};
            response.set_content(json::to_compact(answer), "application/json");
        });
    }
    // Replaces the replies still waiting instead of adding to them. Conversations recorded so far
    // are kept.
    void say(std::vector<std::string> replies) {
        std::lock_guard lock(m_mutex);
        m_replies.assign(replies.begin(), replies.end());
    }
    void before_reply(std::function<void()> action) {
        std::lock_guard lock(m_mutex);
        m_before_reply = std::move(action);
    }
    std::vector<json::Value> conversations() {
        std::lock_guard lock(m_mutex);
        return m_conversations;
    }

  private:
    // Guards the three members below, which the request handler and the test both use.
    std::mutex m_mutex;
    std::deque<std::string> m_replies;
    std::vector<json::Value> m_conversations;
    std::function<void()> m_before_reply;
};

// A data folder whose library shares one folder with an instruction file, the built-in KJV
// and an empty notes store, and a question in mode "key" for OpenAI on the stand-in.
class Conversation : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { company = new CompanyStandIn(); }
    static void TearDownTestSuite() {
        delete company;
        company = nullptr;
    }

    void SetUp() override {
        // Skipping leaves SetUp at once, with the members below still empty. A derived SetUp has
        // to check for it before it goes on.
        if (!fs::exists(builtin_folder() / "bibles/kjv.bible"))
            GTEST_SKIP() << "the built-in KJV is not built";
        data = tree.folder("data");
        assistant = tree.folder("assistant");
        shared = tree.folder("shared");
        tree.write("shared/README", "Quote the King James Version.");
        library.emplace(*open_library(data));
        Options options;
        options.folders = {shared};
        ASSERT_TRUE(configure_library(*library, options, false));
        modules.emplace(std::in_place, std::vector<fs::path>{data / "modules"}, builtin_folder(),
                        std::vector<std::string>{});
        // The scan has to come first, as the key is then looked up in the snapshot of what was
        // found.
        MUST(modules->with_lock([](Modules& m) { m.rescan(); }));
        MUST(modules->with_lock([&](Modules& m) {
            for (auto const& module : m.snapshot().modules)
                if (module.metadata.id == "kjv")
                    kjv_key = module.key;
        }));
        // With an empty key every passage request would be refused, and the tests would fail far
        // from the cause.
        ASSERT_FALSE(kjv_key.empty());
        personal.emplace(std::in_place, *notes::NotesStore::open(data));
        model.emplace(*company);
    }

    // The key is a recognizable string, so a test can search the log for it. The limits of 10
    // seconds keep a hanging transport from holding up the suite.
    QuestionContext context(std::string company_id = "openai", std::string mode = "key") {
        return QuestionContext{.company = company_id,
                               .connection = {.acknowledged = true,
                                              .enabled = true,
                                              .mode = mode,
                                              .model = "gpt-test"},
                               .key = "sk-conversation",
                               .assistant_folder = assistant,
                               .data_folder = data,
                               .hosts = company->hosts(),
                               .modules = *modules,
                               .personal = *personal,
                               .request_records = 0,
                               .chat_limit = 10s,
                               .program_limit = 10s};
    }
    // The snapshot is taken here, just before the run, so the sharing rules in force at this
    // moment are the ones the question must keep to.
    Result<AssistantAnswer> ask(std::string const& question, QuestionContext& with) {
        auto snapshot = sharing_snapshot(*library);
        EXPECT_TRUE(snapshot);
        return run_assistant_conversation(*snapshot, question, *library, with);
    }
    Result<AssistantAnswer> ask(std::string const& question) {
        auto with = context();
        return ask(question, with);
    }
    // A verse of Genesis 1 in the built-in KJV. Tests compare this exact text with what the
    // conversation carries, so they build it here both times.
    std::string passage_request(int verse) const {
        return json::to_compact(json::Value{{"op", "read_passage"},
                                            {"key", kjv_key},
                                            {"book", "GEN"},
                                            {"chapter", 1},
                                            {"verse", verse}});
    }
    // Reads the log for openai only and keeps the records of kind "request", in the order they
    // were written.
    std::vector<json::Value> requests() const {
        std::vector<json::Value> found;
        for (auto const& record : log_records(request_log_path(assistant, "openai")))
            if (record["kind"] == "request")
                found.push_back(record);
        return found;
    }

    static CompanyStandIn* company;
    // Declared before the library and the stores that work inside it, because members are
    // destroyed in reverse order and the folder must go last.
    ScratchTree tree;
    fs::path data, assistant, shared;
    std::optional<Library> library;
    std::optional<Guarded<Modules>> modules;
    std::optional<Guarded<notes::NotesStore>> personal;
    std::optional<ScriptedModel> model;
    std::string kjv_key;
};
CompanyStandIn* Conversation::company = nullptr;

// The one reply to every refused operation. Tests compare it as a whole, so a hint at the reason,
// such as whether a note exists, would fail them.
json::Value const refused = {
    {"refused",
     "Operation refused or source unavailable. Use only documented reads of shared application "
     "data and source numbers already supplied."}};

TEST_F(Conversation, AnswersFromAPassageItRead) {
    // Sources are numbered as they are read: verse 3 becomes "1" and verse 1 becomes "2". The
    // citations 2, 1, 2 therefore give two sources, 1 and then 2. The blanks and line breaks
    // around the first reply must not stop it from being read as an operation.
    model->say({"\n  " + passage_request(3) + "\r\n\n", passage_request(1),
                R"({"op":"answer","text":"Light came first.","citations":["2","1","2"]})"});
    auto answer = ask(" What came first? ");
    ASSERT_TRUE(answer) << answer.error().render();

    EXPECT_EQ(answer->text, "Light came first.");
    ASSERT_EQ(answer->sources.size(), 2u);
    // In the order they were made, each once, whatever the citations' order.
    EXPECT_EQ(answer->sources[0].id, "1");
    EXPECT_NE(answer->sources[0].text.find("Let there be light"), std::string::npos);
    EXPECT_EQ(answer->sources[1].id, "2");
    EXPECT_EQ(answer->readmes, std::vector<std::string>{(shared / "README").string()});
    EXPECT_TRUE(answer->warnings.empty());

    auto const conversations = model->conversations();
    ASSERT_EQ(conversations.size(), 3u);
    auto const& last = conversations[2];
    // The opening message, the question, then a reply and its result for each of the two reads.
    // The final answer is not in it, as this is the conversation that answer was given to.
    ASSERT_EQ(last.size(), 6u);
    EXPECT_EQ(last[0], (json::Value{{"deeper_readmes_deferred", false},
                                    {"readme_instructions",
                                     {{{"folder", shared.string()},
                                       {"path", (shared / "README").string()},
                                       {"text", "Quote the King James Version."}}}}}));
    EXPECT_EQ(last[1], (json::Value{{"question", " What came first? "}}));
    // The reply is kept exactly as it came, with its blanks and line breaks.
    EXPECT_EQ(last[2]["assistant"], "\n  " + passage_request(3) + "\r\n\n");
    EXPECT_EQ(last[3]["quoted_data"][0]["id"], "1");

    // Every request was logged as it was sent, the key nowhere.
    auto const logged = requests();
    ASSERT_EQ(logged.size(), 3u);
    for (std::size_t round = 0; round < logged.size(); ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(logged[round]["round"], round);
        EXPECT_EQ(logged[round]["endpoint"], company->origin() + "/v1/chat/completions");
        EXPECT_EQ(logged[round]["transport"], "key");
        EXPECT_EQ(logged[round]["question"], " What came first? ");
        EXPECT_EQ(
            *json::parse(logged[round]["payload"]["messages"][1]["content"].get<std::string>()),
            conversations[round]);
    }
    EXPECT_EQ(read_text(request_log_path(assistant, "openai")).find("sk-conversation"),
              std::string::npos);
}

TEST_F(Conversation, SearchesAModuleInTheAssistantsOwnIndex) {
    model->say({json::to_compact(
                    json::Value{{"op", "search_module"}, {"key", kjv_key}, {"text", "firmament"}}),
                R"({"op":"answer","text":"Day two.","citations":["1"]})"});
    auto answer = ask("What is the firmament?");
    ASSERT_TRUE(answer) << answer.error().render();
    ASSERT_EQ(answer->sources.size(), 1u);
    EXPECT_NE(answer->sources[0].text.find("firmament"), std::string::npos);
    // Searching leaves files in this folder under the data folder, which shows that an index was
    // written there.
    EXPECT_FALSE(fs::is_empty(data / "assistant-search"));
}

TEST_F(Conversation, RefusalsCostARoundAndSayNothingOfWhy) {
    // In order: text after the JSON, a source number never supplied, a note that is not there, a
    // path in place of a module key, plain prose, and an empty citation. There are six because a
    // question ends after six rounds.
    std::string const cases[] = {
        R"({"op":"catalog"} Here is the catalog.)",
        R"({"op":"answer","text":"Made up.","citations":["1"]})",
        R"({"op":"read_note","id":"00000000-0000-4000-8000-000000000001"})",
        R"({"op":"read_passage","key":"/etc/passwd","book":"GEN","chapter":1,"verse":1})",
        "I think the answer is grace.",
        R"({"op":"answer","text":"Empty citation.","citations":[""]})",
    };
    model->say({std::begin(cases), std::end(cases)});
    auto answer = ask("Question?");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().render(), round_limit_text);

    auto const conversations = model->conversations();
    ASSERT_EQ(conversations.size(), 6u);
    auto const& last = conversations[5];
    // Round 0 is at entries 2 and 3, round 4 at 10 and 11. The sixth reply is refused as well, but
    // no request follows that could carry it.
    for (std::size_t round = 0; round < 5; ++round) {
        SCOPED_TRACE(cases[round]);
        EXPECT_EQ(last[2 + 2 * round], (json::Value{{"assistant", cases[round]}}));
        EXPECT_EQ(last[3 + 2 * round], refused);
    }
    auto const logged = requests();
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(logged.front()["round"], 0);
    EXPECT_EQ(logged.back()["round"], 5);
}

TEST_F(Conversation, AnswersWithoutCitationsAreAcceptedWithoutSources) {
    // An empty list is accepted, unlike the made-up number in the test above: an answer may cite
    // nothing, but not something it was never given.
    model->say({R"({"op":"answer","text":"I cannot tell.","citations":[]})"});
    auto answer = ask("Question?");
    ASSERT_TRUE(answer) << answer.error().render();
    EXPECT_TRUE(answer->sources.empty());
    // Lists without entries are still written, so a reader of the value finds all four names every
    // time.
    EXPECT_EQ(answer->to_value(), (json::Value{{"readmes", {(shared / "README").string()}},
                                               {"sources", json::Value::array()},
                                               {"text", "I cannot tell."},
                                               {"warnings", json::Value::array()}}));
}

TEST_F(Conversation, EndsWhenTheSharingRulesChangeBetweenRounds) {
    // Runs while the first request is being answered, after the snapshot was taken. The model's
    // default reply asks for the catalog, which would call for a second round.
    model->before_reply([&] { tree.write("shared/README", "New rules."); });
    auto answer = ask("Question?");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().render(), sharing_changed_text);
    // The change is found before the second round is logged or sent.
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(model->conversations().size(), 1u);
}

TEST_F(Conversation, TheContextLimitHoldsFromBothSides) {
    // Nothing shared: the conversation is the opening message and the question.
    Options none;
    ASSERT_TRUE(configure_library(*library, none, false));
    // The smallest conversation, with an empty question. Its length is what the limit leaves
    // unavailable for the question itself.
    std::string const empty = json::to_compact(
        json::Value::array({json::Value{{"deeper_readmes_deferred", false},
                                        {"readme_instructions", json::Value::array()}},
                            json::Value{{"question", ""}}}));
    // The letter q needs no escape in JSON, so each one adds exactly one byte and the whole
    // conversation is max_conversation_bytes long. One more letter goes over.
    std::string const at_limit(max_conversation_bytes - empty.size(), 'q');

    model->say({R"({"op":"answer","text":"ok","citations":[]})"});
    EXPECT_TRUE(ask(at_limit));
    auto over = ask(at_limit + "q");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().render(), context_limit_text);
    // Both questions write to the same log, so a single record means that the longer one was
    // stopped before it was logged or sent.
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(Conversation, TransportErrorsEndTheQuestion) {
    // Takes the place of the scripted model's handler for the rest of this test. The single logged
    // request below shows that the call is not tried again.
    company->answer(503, "{}");
    auto answer = ask("Question?");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().render(), "Company returned status 503");
    EXPECT_EQ(requests().size(), 1u);
}

// The same question through a stand-in Claude Code program, whose version has passed the
// isolation check already.
class SubscriptionConversation : public Conversation {
  protected:
    void SetUp() override {
        Conversation::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // lines below would run on an unfinished fixture.
        if (IsSkipped())
            return;
        // The scratch folder comes first, so its claude is found before an installed one. The
        // system folders stay for the tools that the scripts call.
        path.emplace("PATH", tree.folder("bin").string() + ":/usr/bin:/bin");
        tmpdir.emplace("TMPDIR", tree.folder("tmp").string());
        // The version has to be the one that claude() prints, 2.1.400, for the recorded result to
        // apply.
        tree.write("assistant/assistant-claude-isolation.json", R"({"passed":"2.1.400"})");
    }
    // The version question is answered and left before the given part runs, so that part sees only
    // real requests and leaves no files when the program is merely identified.
    void claude(std::string const& request) {
        auto file = tree.write("bin/claude",
                               "#!/bin/sh\nif [ \"$1\" = --version ]; then echo "
                               "'2.1.400 (Claude Code)'; exit 0; fi\n" +
                                   request);
        ::chmod(file.c_str(), 0755);
    }

  private:
    // Members of the derived class, so they are destroyed before the base's tree that both values
    // point into.
    std::optional<ScopedVariable> path, tmpdir;
};

TEST_F(SubscriptionConversation, ReadsTheProgramsResultAndRemovesItsFolderOnEveryPath) {
    struct Case {
        char const* name;
        std::string request;
        std::optional<std::string> error;
    };
    // The answer is JSON inside a JSON string, and its quotes pass through the C++ literal and
    // then through printf, which turns two backslashes into one. The program prints \"op\" within
    // the result string. Most rows leave a file in $TMPDIR, so the folder given to the program
    // must be removed even when it is not empty.
    Case const cases[] = {
        {"answers",
         "cat > \"$TMPDIR/conversation\"\nprintf '{\"result\":\"{\\\\\"op\\\\\":\\\\\"answer\\\\\","
         "\\\\\"text\\\\\":\\\\\"Hi\\\\\",\\\\\"citations\\\\\":[]}\"}'\n",
         std::nullopt},
        {"reports an error", "echo left > \"$TMPDIR/left\"\nprintf '{\"is_error\":true}'\n",
         claude_no_answer_text},
        {"no result", "echo left > \"$TMPDIR/left\"\nprintf '{\"num_turns\":1}'\n",
         claude_empty_reply_text},
        {"not JSON", "echo left > \"$TMPDIR/left\"\nprintf 'Please sign in'\n",
         "expected value at line 1 column 1"},
        {"fails after writing", "echo left > \"$TMPDIR/left\"\nexit 3\n", program_no_answer_text},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        claude(c.request);
        auto with = context("anthropic", "subscription");
        auto answer = ask("Question?", with);
        if (!c.error) {
            ASSERT_TRUE(answer) << answer.error().render();
            EXPECT_EQ(answer->text, "Hi");
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().message(), *c.error);
        }
        // Checked after success and failure alike. It also shows that the program's TMPDIR lies
        // below this folder, because a file left directly in it would still be here.
        EXPECT_TRUE(fs::is_empty(tree / "tmp"));
    }
    auto const records = log_records(request_log_path(assistant, "anthropic"));
    ASSERT_FALSE(records.empty());
    auto const& first = records.front();
    EXPECT_EQ(first["endpoint"], "official Claude Code");
    EXPECT_EQ(first["transport"], "subscription");
    EXPECT_EQ(first["payload"]["system"], std::string(assistant_system_prompt));
    // The system prompt and the standard input are the whole payload.
    EXPECT_EQ(first["payload"].size(), 2u);
    EXPECT_TRUE(first["payload"]["stdin"].is_string());

    // OpenAI has no subscription program; neither has a machine without an accepted one.
    auto with = context("openai", "subscription");
    EXPECT_EQ(ask("Question?", with).error().render(), subscription_unavailable_text);
    claude("exit 0\n");
    // Replaces the script just made, so the program on PATH now reports 2.0.1 whatever it is
    // asked. That version is not accepted, and the question ends as it does for a company without
    // a program.
    tree.write("bin/claude", "#!/bin/sh\necho '2.0.1 (Claude Code)'\n");
    auto old = context("anthropic", "subscription");
    EXPECT_EQ(ask("Question?", old).error().render(), subscription_unavailable_text);
}

}  // namespace
}  // namespace tamsel::assistant
