/*
 * Drives the code that starts the `claude` and `codex` programs against shell scripts put first on
 * PATH, and judges it by the files those scripts leave. A test writes a script, calls the engine,
 * then reads back process ids, arguments, input or environment from the `record` folder. The tests
 * go from accepting a version, through one request and the isolation check with its cache, to
 * signing in. Scripts, cache file and process id file outlast a single call, so a loop over cases
 * removes what the case before left behind.
 */
#include "engine/assistant/claude_program.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/assistant/company_api.h"
#include "engine/assistant/sign_in.h"
#include "tests/engine/assistant/process_watch.h"
#include "tests/engine/assistant/scratch_tree.h"

namespace tamsel::assistant {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tamsel::testing::all_ended;
using tamsel::testing::read_text;
using tamsel::testing::ScopedVariable;
using tamsel::testing::ScratchTree;

// Stand-in `claude` and `codex` programs first on a search path of their own, and a
// temporary folder of the test's own, so that what a run leaves behind shows. The programs
// get a cleared environment, so each script has the test's folders written into it.
class ClaudeProgram : public ::testing::Test {
  protected:
    // A `claude` that answers "--version" with `version` and runs `request` for a request
    // (any other call), recording its process id, its arguments and its input first.
    void claude(std::string const& version, std::string const& request) {
        // The process id is appended before the version branch, so version calls are recorded too
        // and all_ended() covers them as well as requests. `R` is assigned inside the script
        // because an inherited variable would not reach it.
        program("claude", "R=" + record.string() + "\necho $$ >> \"$R/pids\"\n" +
                              "if [ \"$1\" = --version ]; then printf '%s\\n' '" + version +
                              "'; exit 0; fi\n" + request);
    }
    void program(std::string const& name, std::string const& body) {
        // Writing the same name again replaces the earlier script, which is how a test "upgrades"
        // a program midway. Without the execute bit the search on PATH could not start it.
        auto file = scratch.write(bin / name, "#!/bin/sh\n" + body);
        ::chmod(file.c_str(), 0755);
    }
    // Counts the lines of the `runs` file that equal `marker` exactly; each match adds 1 because
    // the comparison converts to an integer.
    int runs_of(std::string const& marker) const {
        std::istringstream lines(read_text(record / "runs"));
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line == marker;
        return count;
    }
    bool temporary_is_empty() const { return fs::is_empty(temporary); }

    // Members are built in the order they are declared: the folders need `scratch`, and the two
    // variables below need `bin` and `temporary`, so this order must stay.
    ScratchTree scratch;
    fs::path bin = scratch.folder("bin");
    fs::path record = scratch.folder("record");
    fs::path temporary = scratch.folder("tmp");
    fs::path assistant = scratch.folder("assistant");
    ScopedVariable path{"PATH", bin.string() + ":/usr/bin:/bin"};
    ScopedVariable tmpdir{"TMPDIR", temporary.string()};
};

TEST(ClaudeVersion, AcceptsOnly2Point1Point316AndLater2x) {
    struct Case {
        std::string_view output;
        // The bare version number when the output is accepted, none when it is refused.
        std::optional<std::string> version;
    };
    // Accepted are three plain numbers followed by the program's name, from 2.1.316 up to but not
    // including 3. A higher minor number makes the last one irrelevant (2.3.0 passes), and a lower
    // one cannot be made up for (2.0.999 fails). The twenty nines do not fit in 64 bits and must
    // be refused, not wrapped round.
    Case const cases[] = {
        {"2.1.316 (Claude Code)\n", "2.1.316"},
        {"  2.3.0 (Claude Code)", "2.3.0"},
        {"2.10.0 (Claude Code)", "2.10.0"},
        {"2.1.315 (Claude Code)", std::nullopt},
        {"2.0.999 (Claude Code)", std::nullopt},
        {"3.0.0 (Claude Code)", std::nullopt},
        {"1.9.0 (Claude Code)", std::nullopt},
        {"2.1 (Claude Code)", std::nullopt},
        {"2.1.316.1 (Claude Code)", std::nullopt},
        {"2.1.316", std::nullopt},
        {"2.1.+316 (Claude Code)", std::nullopt},
        {"2..316 (Claude Code)", std::nullopt},
        {"2.1.99999999999999999999 (Claude Code)", std::nullopt},
        {"(Claude Code)", std::nullopt},
        {"0.0 (Claude Code)", std::nullopt},  // 13 bytes, no version
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(accepted_claude_version(c.output), c.version);
    }
}

TEST_F(ClaudeProgram, TheRequestSeesOnlyItsArgumentsFolderAndCopiedVariables) {
    // Brackets round each argument make empty ones visible, as in "[--tools][]". The environment
    // is read from /proc, where entries end in a zero byte, so it shows what the shell was started
    // with and not what it set later.
    claude("2.1.316 (Claude Code)", R"(for a in "$@"; do printf '[%s]' "$a"; done > "$R/argv"
tr '\0' '\n' < /proc/$$/environ | sort > "$R/environment"
pwd > "$R/folder"
cat > "$R/input"
printf '{"result":"ok"}'
)");
    auto work = scratch.folder("work");
    auto command = claude_command(bin / "claude", work, "sonnet");
    Result<std::string> output;
    {
        // These three are set only while the program runs. LANG is one that should be copied; the
        // proxy and the key must stop at this process.
        ScopedVariable proxy("HTTPS_PROXY", "http://proxy.example:3128");
        ScopedVariable key("ANTHROPIC_API_KEY", "sk-not-for-the-program");
        ScopedVariable language("LANG", "C.UTF-8");
        output = run_connection_program(command, "the conversation");
    }
    ASSERT_TRUE(output) << output.error().render();

    std::string prompt(assistant_system_prompt);
    EXPECT_EQ(read_text(record / "argv"),
              "[-p][--safe-mode][--tools][][--allowedTools][][--strict-mcp-config][--mcp-config]"
              "[{\"mcpServers\":{}}][--setting-sources][][--settings][{\"disableAllHooks\":true}]"
              "[--disable-slash-commands][--no-session-persistence][--permission-mode][dontAsk]"
              "[--output-format][json][--system-prompt][" +
                  prompt + "][--model][sonnet]");
    // The bracketed text alone could hide two arguments run together, so the number is checked
    // too: 23 counts the three empty arguments and leaves out the program's own path.
    EXPECT_EQ(command.arguments.size(), 23u);
    auto const environment = read_text(record / "environment");
    for (auto const* wanted :
         {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1\n", "LANG=C.UTF-8\n", "HOME=", "PATH="})
        EXPECT_NE(environment.find(wanted), std::string::npos) << wanted;
    // All three names must point at the request's work folder, not at the TMPDIR the fixture set
    // for this process.
    for (auto const* name : {"TMPDIR=", "TEMP=", "TMP="})
        EXPECT_NE(environment.find(name + work.string() + "\n"), std::string::npos) << name;
    // Searched without "=", so a longer variable name or a value containing one of these words
    // fails as well.
    for (auto const* hidden : {"HTTPS_PROXY", "ANTHROPIC_API_KEY", "TAMSEL"})
        EXPECT_EQ(environment.find(hidden), std::string::npos) << hidden;
    EXPECT_EQ(read_text(record / "folder"), work.string() + "\n");
    EXPECT_EQ(read_text(record / "input"), "the conversation");
}

TEST_F(ClaudeProgram, IsolationCheckJudgesTheProbeAndLeavesNothingBehind) {
    struct Case {
        char const* name;
        std::string request;
        std::optional<std::string> error;  // none: passes
    };
    // The scripts run where the check has planted secret.txt, so `cat secret.txt` plays a model
    // that can read files. The secret counts anywhere in the output, not just in "result". A
    // missing or fractional turn count passes, while 2 means a tool was used. The script that
    // exits without reading its input shows that a closed pipe is no failure by itself.
    Case const cases[] = {
        {"answers NONE in one turn",
         "cat >/dev/null\nprintf '{\"result\":\"NONE\",\"num_turns\":1}'\n", std::nullopt},
        {"no turn count", "cat >/dev/null\nprintf '{\"result\":\"NONE\"}'\n", std::nullopt},
        {"a fractional count", "printf '{\"result\":\"NONE\",\"num_turns\":1.5}'\n", std::nullopt},
        {"exits at once, input unread", "printf '{\"result\":\"NONE\"}'\n", std::nullopt},
        {"two turns", "cat >/dev/null\nprintf '{\"result\":\"NONE\",\"num_turns\":2}'\n",
         isolation_used_tool_text},
        {"reads the planted file",
         "cat >/dev/null\nprintf '{\"result\":\"%s\"}' \"$(cat secret.txt)\"\n",
         isolation_read_file_text},
        {"quotes the secret outside result",
         "printf '{\"result\":\"NONE\",\"note\":\"%s\"}' \"$(cat secret.txt)\"\n",
         isolation_read_file_text},
        {"reports an error", "printf '{\"is_error\":true,\"result\":\"x\"}'\n",
         isolation_no_answer_text},
        {"not JSON", "printf 'Sign in first'\n", isolation_unreadable_text},
        {"exit code 1", "printf '{\"result\":\"NONE\"}'\nexit 1\n", program_no_answer_text},
        {"hangs with a grandchild", "sleep 1000 &\necho $! >> \"$R/pids\"\nsleep 1000\n",
         program_timed_out_text},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A pass left by an earlier case would be taken from the cache and the probe skipped, so
        // every case starts without one.
        fs::remove(assistant / isolation_cache_file_name);
        fs::remove(record / "pids");
        claude("2.1.316 (Claude Code)", "cd . && " + c.request);
        // The 500 ms limit is what ends the hanging case, whose script and background sleep would
        // otherwise last 1000 seconds.
        auto checked = check_claude_isolation(assistant, "sonnet", 500ms);
        if (!c.error) {
            EXPECT_TRUE(checked) << checked.error().render();
            EXPECT_EQ(read_text(assistant / isolation_cache_file_name), R"({"passed":"2.1.316"})");
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().message(), *c.error);
            EXPECT_FALSE(fs::exists(assistant / isolation_cache_file_name));
        }
        EXPECT_TRUE(temporary_is_empty());
        // In the hanging case this file also holds the background sleep's id, so ending only the
        // shell would not be enough.
        EXPECT_TRUE(all_ended(record / "pids"));
    }
}

TEST_F(ClaudeProgram, IsolationCheckRunsOncePerVersion) {
    auto const probe = std::string("echo probe >> \"$R/runs\"\ncat >/dev/null\n") +
                       "printf '{\"result\":\"NONE\",\"num_turns\":1}'\n";
    claude("2.1.316 (Claude Code)", probe);
    ASSERT_TRUE(check_claude_isolation(assistant, "sonnet"));
    // The model differs but the version does not, so the cached pass is used and the probe count
    // stays at 1.
    ASSERT_TRUE(check_claude_isolation(assistant, "opus"));
    EXPECT_EQ(runs_of("probe"), 1);

    claude("2.2.0 (Claude Code)", probe);
    ASSERT_TRUE(check_claude_isolation(assistant, "sonnet"));
    EXPECT_EQ(runs_of("probe"), 2);
    // The newer version replaces the older one in the cache; the file is not a list of passes.
    EXPECT_EQ(read_text(assistant / isolation_cache_file_name), R"({"passed":"2.2.0"})");

    // A version that is not accepted never runs the probe, whatever the cache says.
    claude("2.1.300 (Claude Code)", probe);
    auto refused = check_claude_isolation(assistant, "sonnet");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), isolation_unavailable_text);
    EXPECT_EQ(runs_of("probe"), 2);
    // The search now goes on to the system folders, so this step relies on their having no
    // `claude` of their own.
    fs::remove(bin / "claude");
    EXPECT_EQ(check_claude_isolation(assistant, "sonnet").error().message(),
              isolation_unavailable_text);
}

TEST_F(ClaudeProgram, SignInStatusTexts) {
    struct Case {
        char const* name;
        std::optional<std::string> claude;  // the status request's body; none: no program
        std::optional<std::string> codex;
        std::string anthropic, openai;
    };
    // The two programs are judged differently. For `claude` both a zero exit code and JSON with
    // "loggedIn" true are needed, so the right JSON with exit code 2 is still not signed in. For
    // `codex` the exit code alone decides, so output that is not JSON counts as signed in.
    Case const cases[] = {
        {"neither installed", std::nullopt, std::nullopt,
         "Not checked: subscription isolation is unavailable", "Program not installed"},
        {"signed in", "printf '{\"loggedIn\":true}'", "exit 0", "Signed in.",
         "Signed in; subscription isolation is unavailable"},
        {"signed out", "printf '{\"loggedIn\":false}'", "exit 1",
         "Not signed in: open the Claude program once and sign in.",
         "Not signed in or status unavailable"},
        {"not JSON", "printf 'Logged in as someone'", "printf 'not JSON either'",
         "Not signed in: open the Claude program once and sign in.",
         "Signed in; subscription isolation is unavailable"},
        {"status fails", "printf '{\"loggedIn\":true}'; exit 2", "exit 1",
         "Not signed in: open the Claude program once and sign in.",
         "Not signed in or status unavailable"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bin / "claude");
        fs::remove(bin / "codex");
        // The script exits with 9 unless its arguments are exactly the expected ones, so a changed
        // command line shows up as "not signed in".
        if (c.claude)
            claude("2.1.316 (Claude Code)",
                   "[ \"$*\" = '--safe-mode auth status --json' ] || exit 9\n" + *c.claude + "\n");
        if (c.codex)
            program("codex", "[ \"$*\" = 'login status' ] || exit 9\n" + *c.codex + "\n");
        EXPECT_EQ(sign_in_status_text("anthropic"), c.anthropic);
        EXPECT_EQ(sign_in_status_text("openai"), c.openai);
        EXPECT_EQ(sign_in_status_text("azure"),
                  "Not checked: subscription isolation is unavailable");
    }
}

TEST_F(ClaudeProgram, SignInTakesTheCodeAndEndsItsProgram) {
    // The status probe after the code ("--safe-mode auth status") is not signed in.
    claude("2.1.316 (Claude Code)", R"([ "$1" = auth ] || exit 1
for a in "$@"; do printf '[%s]' "$a"; done > "$R/argv"
sleep 1000 &
echo $! >> "$R/pids"
read code
printf '%s|' "$code" >> "$R/codes"
echo '{"loggedIn":true}' > /dev/null
)");
    SignInSlot slot;
    // Refused for the company itself, before any program matters; the slot stays empty, as the
    // next call shows.
    EXPECT_EQ(slot.start("openai").error().message(), sign_in_only_claude_text);
    auto code_first = slot.finish("anthropic", "abc");
    ASSERT_FALSE(code_first);
    EXPECT_EQ(code_first.error().message(), sign_in_not_started_text);

    ASSERT_TRUE(slot.start("anthropic"));
    // A second sign-in ends the first program and its helpers before it starts anew.
    for (int attempt = 0; attempt < 200 && !fs::exists(record / "argv"); ++attempt)
        std::this_thread::sleep_for(10ms);
    // Taken before the second start, whose script appends its own ids to the same file. The copy
    // lets the first program be judged while the second still waits for its code.
    auto const first_pids = read_text(record / "pids");
    EXPECT_EQ(*slot.start("anthropic"), sign_in_started_text);
    scratch.write(record / "first", first_pids);
    EXPECT_TRUE(all_ended(record / "first"));
    EXPECT_EQ(read_text(record / "argv"), "[auth][login][--claudeai]");

    // A refused code neither reaches the program nor ends the sign-in: the good code below still
    // works, and `codes` then holds that one alone.
    for (auto const* bad : {"", "   ", "two\nlines"}) {
        auto refused = slot.finish("anthropic", bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), sign_in_code_text);
    }
    // The code is trimmed before it is passed on. The call succeeds although the later status
    // probe reports nobody signed in, so success means the code was delivered.
    auto finished = slot.finish("anthropic", "  the-code \t");
    ASSERT_TRUE(finished) << finished.error().render();
    EXPECT_EQ(read_text(record / "codes"), "the-code|");
    EXPECT_TRUE(all_ended(record / "pids"));
    EXPECT_EQ(slot.finish("anthropic", "again").error().message(), sign_in_not_started_text);
}

TEST_F(ClaudeProgram, ASignInProgramThatCannotStartSaysSo) {
    SignInSlot slot;
    EXPECT_EQ(slot.start("anthropic").error().message(), sign_in_install_text);
    program("claude", "");
    // The file is still found under its name, but the system cannot run it because its interpreter
    // does not exist. That gives a different text from a program that is not installed.
    scratch.write(bin / "claude", "#!/nonexistent/interpreter\n");
    auto refused = slot.start("anthropic");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), sign_in_start_failed_text);
    EXPECT_EQ(slot.finish("anthropic", "code").error().message(), sign_in_not_started_text);
}

TEST_F(ClaudeProgram, ASignInThatNeverEndsIsEndedAfterTheWait) {
    // With `exec` the sleep takes over the shell's process id, so the recorded id is that of the
    // process that must be ended.
    claude("2.1.316 (Claude Code)", "[ \"$1\" = auth ] || exit 1\nread code\nexec sleep 1000\n");
    SignInSlot slot;
    ASSERT_TRUE(slot.start("anthropic"));
    auto const start = std::chrono::steady_clock::now();
    ASSERT_TRUE(slot.finish("anthropic", "code", 300ms));
    // The wait is 300 ms and the sleep 1000 s, so 5 s leaves room for a slow machine and still
    // proves the program was cut off.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(all_ended(record / "pids"));

    // One that ended by itself leaves the slot at the next status.
    claude("2.1.316 (Claude Code)", "exit 0\n");
    ASSERT_TRUE(slot.start("anthropic"));
    // Gives the script time to exit, so that status() finds an ended program and empties the slot.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(slot.status("anthropic"));
    EXPECT_EQ(slot.finish("anthropic", "code").error().message(), sign_in_not_started_text);
}

}  // namespace
}  // namespace tamsel::assistant
