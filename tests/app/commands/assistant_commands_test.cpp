// The assistant command as the page calls it: the common frame of every action and the
// actions that need neither a company nor the Claude program.
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "engine/assistant/connections.h"
#include "tests/app/state/app_fixture.h"
#include "tests/engine/assistant/process_watch.h"

namespace tamsel::testing {
namespace {

// Runs the app with a search path that holds one empty folder, so program lookups give the same
// result on every machine. The path is set before `start()`, so the app does not start with the
// machine's own. A test that needs a program puts one into that folder.
class AssistantCommand : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // No program of the machine may answer for the Claude or codex programs.
        fs::create_directories(m_root / "empty-bin");
        m_path.emplace("PATH", (m_root / "empty-bin").string());
        ASSERT_TRUE(start());
    }
    // Gives the raw answer, with its `ok` flag and text, for tests that expect a refusal;
    // `action_value` sends the same call and gives the JSON value for those that expect success.
    // Both wrap the action's own arguments in `args`, beside the action and the company.
    shell::FakeShell::PageAnswer action(std::string_view name, std::string_view company,
                                        json::Value args = json::Value::object()) {
        return call("assistant_action",
                    {{"action", name}, {"company", company}, {"args", std::move(args)}});
    }
    json::Value action_value(std::string_view name, std::string_view company,
                             json::Value args = json::Value::object()) {
        return value_of("assistant_action",
                        {{"action", name}, {"company", company}, {"args", std::move(args)}});
    }
    fs::path assistant_folder() const { return data_folder() / "assistant"; }

    // Optional because the variable can be set only in `SetUp`, once the folder it names has been
    // made.
    std::optional<ScopedVariable> m_path;
};

TEST_F(AssistantCommand, RefusesUnknownCompaniesActionsAndDamagedConnections) {
    struct Case {
        std::string_view action, company, error;
    };
    // The company ids are matched exactly, so "OpenAI" is as unknown as "azure". For `sign_in` the
    // company is judged before the program is looked for: openai is told that only Claude has a
    // sign-in, while anthropic gets as far as the missing program. `sign_in_code` is sent without
    // a code and is refused for that.
    Case const cases[] = {
        {"settings", "azure", "Unknown company"},
        {"settings", "OpenAI", "Unknown company"},
        {"launch", "openai", "Unknown assistant action"},
        {"ask", "openai", "Connect this company first"},
        {"sign_in", "openai", "Only Claude has a sign-in"},
        {"sign_in", "anthropic", "Install the Claude program first (the link is in the steps)"},
        {"sign_in_code", "anthropic", "Paste the code the sign-in page showed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::string(c.company));
        auto answer = action(c.action, c.company);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }

    // Every action reads the connections first, also those that do not use them.
    std::ofstream(assistant_folder() / "connections.json") << "{\"openai\":";
    // The file breaks off after its ten bytes `{"openai":`, hence column 10 in the message.
    // "launch" is no action at all, yet it gets the same text, which shows that the file is read
    // before the action's name is judged.
    for (auto const* name : {"log", "sign_in_status", "settings", "launch"}) {
        SCOPED_TRACE(name);
        auto answer = action(name, "openai");
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "EOF while parsing a value at line 1 column 10");
    }
}

// The call names anthropic, but the view lists both companies, and the array comparison fixes
// their order. No connections file has been saved here, so the values are the defaults, and
// `program_present` is false because the search path is empty.
TEST_F(AssistantCommand, SettingsShowDefaultsWithOpenAiFirst) {
    auto view = action_value("settings", "anthropic");
    auto expected = json::parse(R"([
      {"company":"openai","connection":{"acknowledged":false,"enabled":false,"mode":"key",
       "model":"gpt-5.4-mini"},"program_present":false,"sign_in":"","subscription":false,
       "subscription_note":"ChatGPT connects with an API key (steps below)."},
      {"company":"anthropic","connection":{"acknowledged":false,"enabled":false,"mode":"key",
       "model":"claude-sonnet-4-6"},"program_present":false,
       "sign_in":"Not checked: subscription isolation is unavailable","subscription":false,
       "subscription_note":"The Claude program is not installed here, or is a version Orvelle Tamsel has not checked yet. Use an API key, or install the Claude program (steps below)."}
    ])");
    EXPECT_EQ(view, *expected);
}

TEST_F(AssistantCommand, SavingAnOffConnectionContactsNoOne) {
    json::Value connection = {
        {"acknowledged", false}, {"enabled", false}, {"mode", "key"}, {"model", "gpt-5.4"}};
    EXPECT_EQ(action_value("save", "openai", {{"connection", connection}}),
              "Saved; assistant is off");
    std::string const saved =
        R"({"openai":{"acknowledged":false,"enabled":false,"mode":"key","model":"gpt-5.4"}})";
    // The comparison is byte for byte: compact JSON with sorted keys, no line end, and an entry
    // for the saved company alone.
    EXPECT_EQ(read_text(assistant_folder() / "connections.json"), saved);
    // No log file means that saving recorded no request.
    EXPECT_FALSE(fs::exists(assistant_folder() / "openai.jsonl"));

    struct Case {
        json::Value args;
        std::string_view error;
    };
    // Fields left out of a connection count as false, so the second case is enabled but not
    // acknowledged. The last two cases show the order of the checks: a key with a line end is
    // refused as invalid before the caution matters, while a well-formed key needs the caution
    // acknowledged even though the connection is off.
    Case const refused[] = {
        {json::Value::object(), "invalid type: unit value, expected struct Connection"},
        {{{"connection", {{"enabled", true}, {"mode", "key"}, {"model", "m"}}}},
         "Read and acknowledge the caution first"},
        {{{"connection", {{"mode", "key"}, {"model", "two words"}}}}, "Enter a valid model name"},
        {{{"connection", {{"mode", "subscription"}, {"model", "m"}}}},
         "This subscription program has not passed isolation checks"},
        {{{"connection", {{"mode", "key"}, {"model", "m"}}}, {"key", "sk-1\n"}}, "Invalid key"},
        {{{"connection", {{"mode", "key"}, {"model", "m"}}}, {"key", "sk-1"}},
         "Read and acknowledge the caution first"},
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(json::to_compact(c.args));
        auto answer = action("save", "openai", c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }
    // Nothing refused was written.
    EXPECT_NE(read_text(assistant_folder() / "connections.json").find("gpt-5.4"),
              std::string::npos);
}

// The subscription's models are a fixed list of families, given even though no Claude program is
// on the search path. The same mode is an error for openai, not an empty list.
TEST_F(AssistantCommand, ModelsWithoutAKeyAndForTheSubscription) {
    auto subscription = action_value("models", "anthropic", {{"mode", "subscription"}});
    auto const families = json::parse(R"json({"models":[
        {"id":"sonnet","name":"Claude Sonnet (latest)"},
        {"id":"opus","name":"Claude Opus (latest)"},
        {"id":"haiku","name":"Claude Haiku (latest)"}],"note":""})json");
    EXPECT_EQ(subscription, *families);
    auto openai = action("models", "openai", {{"mode", "subscription"}});
    EXPECT_FALSE(openai.ok);
    EXPECT_EQ(openai.text, "Only the Claude program is supported for subscriptions");
}

TEST_F(AssistantCommand, LogIsEmptyUntilWrittenAndClearMakesTheFile) {
    // A log that does not exist yet reads as empty text rather than as an error.
    EXPECT_EQ(action_value("log", "openai"), "");
    EXPECT_TRUE(action_value("clear_log", "openai").is_null());
    EXPECT_TRUE(fs::is_regular_file(assistant_folder() / "openai.jsonl"));
    std::ofstream(assistant_folder() / "openai.jsonl") << "{\"kind\":\"answer\"}\n";
    EXPECT_EQ(action_value("log", "openai"), "{\"kind\":\"answer\"}\n");
    // The byte 0xFF never occurs in valid UTF-8, so this log cannot be returned as JSON text, and
    // the action fails instead of passing on damaged characters.
    std::ofstream(assistant_folder() / "openai.jsonl") << "\xff\n";
    EXPECT_FALSE(action("log", "openai").ok);
}

// A stand-in Claude Code program on the search path: it passes the isolation check and
// answers every question at once.
TEST_F(AssistantCommand, AsksThroughTheSubscriptionAndLogsTheRequestAndTheAnswer) {
    // The script goes into the one folder on the search path. It calls `/bin/cat` by its full path
    // because that folder holds no other programs. It tells the isolation check from a real
    // question by the start of its input: "Use any tool" gets NONE after one turn, anything else
    // gets the fixed answer "Grace.".
    auto claude = m_root / "empty-bin" / "claude";
    std::ofstream(claude) << R"(#!/bin/sh
if [ "$1" = --version ]; then echo '2.1.316 (Claude Code)'; exit 0; fi
if [ "$2" = auth ]; then printf '{"loggedIn":true}'; exit 0; fi
input=$(/bin/cat)
case "$input" in
  "Use any tool"*) printf '{"result":"NONE","num_turns":1}' ;;
  *) printf '{"result":"{\"op\":\"answer\",\"text\":\"Grace.\",\"citations\":[]}"}' ;;
esac
)";
    // The script needs the execute bit to be found and run. The temporary stream above is closed
    // by now, and it has to be, since Linux refuses to run a file that is open for writing.
    fs::permissions(claude, fs::perms::owner_all);
    json::Value const connection = {
        {"acknowledged", true}, {"enabled", true}, {"mode", "subscription"}, {"model", "sonnet"}};
    // Unlike the subscription case in the save test, this one is accepted, because the program now
    // on the path passes the check.
    EXPECT_EQ(action_value("save", "anthropic", {{"connection", connection}}),
              "Saved; subscription connection ready");
    EXPECT_EQ(action_value("sign_in_status", "anthropic"), "Signed in.");

    struct Case {
        json::Value args;
        std::string_view error;
    };
    // A missing question and one that is not a string get the same text. Blank text is trimmed
    // before it is measured: " \n\t " has four bytes but counts as none. 8,001 bytes is one over
    // the limit.
    Case const refused[] = {
        {json::Value::object(), "Enter a question"},
        {{{"question", 7}}, "Enter a question"},
        {{{"question", " \n\t "}}, "Question must be between 1 and 8000 bytes"},
        {{{"question", std::string(8001, 'q')}}, "Question must be between 1 and 8000 bytes"},
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(json::to_compact(c.args).substr(0, 40));
        auto answer = action("ask", "anthropic", c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }
    // Neither the check made while saving nor a refused question leaves anything in the log.
    EXPECT_FALSE(fs::exists(assistant_folder() / "anthropic.jsonl"));

    // 8,000 bytes is the longest question accepted, the other side of the limit tested above.
    auto answer = action_value("ask", "anthropic", {{"question", std::string(8000, 'q')}});
    auto const expected =
        json::parse(R"({"readmes":[],"sources":[],"text":"Grace.","warnings":[]})");
    EXPECT_EQ(answer, *expected);
    auto const log = read_text(assistant_folder() / "anthropic.jsonl");
    // Each record is one line, so one question gives two: the request, then the answer.
    auto const lines = std::count(log.begin(), log.end(), '\n');
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(log.starts_with(R"({"endpoint":"official Claude Code","kind":"request",)"));
    // The line ends on both sides make this match a whole line that is not the first, so the
    // answer stands as its own record after the request.
    EXPECT_NE(
        log.find("\n" + json::to_compact(json::Value{{"answer", answer}, {"kind", "answer"}}) +
                 "\n"),
        std::string::npos);

    // OpenAI has no subscription; its connection with a key cannot be asked while off.
    json::Value const off = {{"mode", "key"}, {"model", "gpt-5.4"}};
    // Leaving out `enabled` saves the connection as off. It exists from here on, so the refusal
    // below differs from "Connect this company first", which an unsaved company gets.
    EXPECT_EQ(action_value("save", "openai", {{"connection", off}}), "Saved; assistant is off");
    EXPECT_EQ(action("ask", "openai", {{"question", "Why?"}}).text,
              "This assistant is off or its caution has not been acknowledged");
}

}  // namespace
}  // namespace tamsel::testing
