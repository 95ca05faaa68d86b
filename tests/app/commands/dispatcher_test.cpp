/*
 * Checks the command table and the way of a page's call through the dispatcher: finding the
 * command by name, reading its arguments, reaching the app's state, and giving the answer on the
 * right thread. The table is checked without an app; the other tests call through the fake shell
 * of `AppTest`, after `start()` except where the missing state is itself the subject. Error texts
 * are compared in full, so a change of wording fails here.
 */
#include <future>
#include <set>
#include <thread>

#include "app/commands/command_table.h"
#include "app/shell/app_config.h"
#include "app/shell/command.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

using commands::Run;

TEST(CommandTable, HoldsTheFortyFiveCommandsWithTheirPlaceToRun) {
    auto table = commands::command_table();
    ASSERT_EQ(table.size(), 45u);
    std::size_t on_main = 0;
    std::set<std::string_view> blocking;
    for (auto const& command : table) {
        // Compares addresses, so the lookup must return this very entry and not a copy. A name
        // listed twice would fail too, since the lookup can return only one of the two.
        EXPECT_EQ(commands::find_command(command.name), &command) << command.name;
        on_main += command.run == Run::Main;
        if (command.run == Run::Blocking)
            blocking.insert(command.name);
    }
    EXPECT_EQ(on_main, 28u);
    std::set<std::string_view> const expected_blocking{
        "pick_paths",     "export_search",    "import_source",        "search_module",
        "settings_file",  "save_output",      "book_download_action", "check_update",
        "install_update", "assistant_action", "library_action",       "choose_preferences_folder",
        "study_query"};
    // The 28 commands on the main thread and these 13 leave four of the 45 with neither place to
    // run. A new command therefore changes the total and, if it is one of these two kinds, its
    // count or the set as well.
    EXPECT_EQ(blocking, expected_blocking);
}

using Dispatcher = AppTest;

TEST_F(Dispatcher, NamesOutsideTheTableAreNotFound) {
    ASSERT_TRUE(start());
    // Near misses of real names: a letter missing, added or changed, a capital, a trailing space.
    // The lookup neither trims nor ignores case. The empty name gives a text with two spaces,
    // "Command  not found".
    for (std::string name :
         {"", "open_pan", "choose_preferences_folderx", "Update_info", "update_info ",
          "update_infp", "notes_close_pendinx", "test_echo_seventeen"}) {
        SCOPED_TRACE(name);
        auto answer = call(name);
        ASSERT_TRUE(answer.answered);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "Command " + name + " not found");
    }
}

TEST_F(Dispatcher, EveryCommandOfTheTableAnswersOnce) {
    ASSERT_TRUE(start());
    // Every command answers, with arguments or not: none is refused as unknown, and none
    // leaves the page waiting.
    for (auto const& command : commands::command_table()) {
        SCOPED_TRACE(command.name);
        auto answer = call(command.name);
        ASSERT_TRUE(answer.answered);
        // `ok` is left unchecked, because a command called without arguments may rightly answer
        // with an error.
        EXPECT_NE(answer.text, shell::command_not_found_text(command.name));
        EXPECT_NE(answer.text, shell::reply_dropped_text);
    }
}

TEST_F(Dispatcher, ArgumentsAreReadInOrderWithTheirExactTexts) {
    ASSERT_TRUE(start());
    struct Case {
        char const* command;
        char const* arguments;
        char const* text;
    };
    // The texts tell a missing key from a value of the wrong type, and a null counts as a value
    // ("unit value"), not as missing. 4294967296 is 2^32, one more than a u32 holds, so it is
    // refused like -1 rather than wrapped. An array has no keys, so its first argument is reported
    // missing. In the `map_reference` cases `from` and `to` are valid, which lets the reading get
    // as far as `reference`.
    Case const cases[] = {
        {"read_chapter", R"({"key":"k","book":"GEN"})",
         "invalid args `chapter` for command `read_chapter`: command read_chapter missing "
         "required key chapter"},
        {"read_chapter", R"({"key":"k","book":"GEN","chapter":-1})",
         "invalid args `chapter` for command `read_chapter`: invalid value: integer `-1`, "
         "expected u32"},
        {"read_chapter", R"({"key":"k","book":"GEN","chapter":4294967296})",
         "invalid args `chapter` for command `read_chapter`: invalid value: integer "
         "`4294967296`, expected u32"},
        {"read_chapter", R"({"key":"k","book":"GEN","chapter":1.5})",
         "invalid args `chapter` for command `read_chapter`: invalid type: floating point "
         "`1.5`, expected u32"},
        {"read_chapter", R"({"key":"k","book":"GEN","chapter":"3"})",
         "invalid args `chapter` for command `read_chapter`: invalid type: string \"3\", "
         "expected u32"},
        // The first argument that fails ends the call; later ones are not looked at.
        {"read_chapter", R"({"chapter":"x"})",
         "invalid args `key` for command `read_chapter`: command read_chapter missing required "
         "key key"},
        {"read_chapter", R"([1,2,3])",
         "invalid args `key` for command `read_chapter`: command read_chapter missing required "
         "key key"},
        {"set_builtin_visibility", R"({"id":"kjv","visible":"yes"})",
         "invalid args `visible` for command `set_builtin_visibility`: invalid type: string "
         "\"yes\", expected a boolean"},
        {"parse_reference", R"({"text":null})",
         "invalid args `text` for command `parse_reference`: invalid type: unit value, expected "
         "a string"},
        {"set_downloads_folder", R"({"folder":7})",
         "invalid args `folder` for command `set_downloads_folder`: invalid type: integer `7`, "
         "expected a string"},
        {"map_reference",
         R"({"from":"a","to":"b","reference":{"book":"GEN","chapter":1,"verse":1}})",
         "invalid args `reference` for command `map_reference`: missing field `part`"},
        {"map_reference", R"({"from":"a","to":"b","reference":"GEN 1:1"})",
         "invalid args `reference` for command `map_reference`: invalid type: string \"GEN "
         "1:1\", expected struct VerseRef"},
        {"save_settings", R"({"base":{}})",
         "invalid args `settings` for command `save_settings`: command save_settings missing "
         "required key settings"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
        auto answer = call(c.command, MUST(json::parse(c.arguments)));
        ASSERT_TRUE(answer.answered);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.text);
    }
}

// `read_chapter` needs its key and would fail without it anyway. `folder` is optional, so its
// error shows that a byte payload is not treated as a call that merely left the argument out.
TEST_F(Dispatcher, ABytePayloadFailsEveryArgumentOptionalOnesToo) {
    ASSERT_TRUE(start());
    auto answer = call_with_bytes("read_chapter", "raw");
    EXPECT_EQ(answer.text,
              "invalid args `key` for command `read_chapter`: command read_chapter expected a "
              "value for key key but the IPC call used a bytes payload");
    answer = call_with_bytes("set_downloads_folder", "raw");
    EXPECT_EQ(answer.text,
              "invalid args `folder` for command `set_downloads_folder`: command "
              "set_downloads_folder expected a value for key folder but the IPC call used a "
              "bytes payload");
}

// A worker's answer reaches the reply on the main thread, from its posted work, unless the
// reply takes the answer there itself: then the worker answers it.
TEST_F(Dispatcher, AWorkersAnswerIsGivenOnTheMainThreadUnlessTheReplyTakesItThere) {
    ASSERT_TRUE(start());
    // Notes which thread gave the answer. A value and an error count alike, since only the thread
    // matters here.
    struct Sink final : shell::ReplySink {
        explicit Sink(bool any_thread) : any_thread(any_thread) {}
        void send_value(std::string) override { answer(); }
        void send_error(std::string) override { answer(); }
        bool answers_from_any_thread() const override { return any_thread; }
        void answer() {
            // The thread id is stored before the promise is fulfilled, so the test can read it
            // without a race once the future is ready.
            thread = std::this_thread::get_id();
            answered.set_value();
        }
        bool const any_thread;
        std::thread::id thread;
        std::promise<void> answered;
    };
    for (bool const any_thread : {true, false}) {
        SCOPED_TRACE(any_thread);
        auto sink = std::make_shared<Sink>(any_thread);
        auto answered = sink->answered.get_future();
        // `study_query` is one of the blocking commands, so its work runs off the main thread.
        shell::CommandRequest request{.name = "study_query",
                                      .arguments = json::Value::object(),
                                      .reply = shell::Reply(sink),
                                      .label = "main",
                                      .page = 1,
                                      .shell = &m_shell};
        ASSERT_TRUE(m_dispatcher->dispatch(request));
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Posted work runs only in the case that needs it. With `any_thread` true nothing is
        // pumped, so the future can become ready only if the worker answers by itself. The
        // deadline turns a lost answer into a failure after ten seconds instead of a hang.
        while (answered.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            if (!any_thread)
                m_shell.run_posted();
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        // The test's own thread plays the main thread, so the ids must match exactly when the
        // reply does not accept answers from other threads.
        EXPECT_EQ(sink->thread == std::this_thread::get_id(), !any_thread);
    }
}

TEST_F(Dispatcher, ExtraKeysAreIgnored) {
    ASSERT_TRUE(start());
    auto answer = call("parse_reference", {{"text", "John 3:16"}, {"unused", 1}});
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, R"({"book":"JHN","chapter":3,"verse":16,"end_verse":null})");
}

// The window is made by hand in place of `start()`, so that a page can call while the state is
// absent. The call is still answered, with an error that names both the state and the command.
TEST_F(Dispatcher, ACommandWhoseStateIsMissingSaysSo) {
    // Before the setup step has run, no state is there.
    ASSERT_TRUE(m_shell.create_window(shell::main_window_options()));
    auto answer = call("module_catalog");
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, state_not_managed_text("Modules", "module_catalog"));
}

TEST_F(Dispatcher, TimesTheStartFromTheProgramsStart) {
    ASSERT_TRUE(start());
    auto first = value_of("startup_elapsed");
    ASSERT_TRUE(first.is_number_unsigned()) << first;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto later = value_of("startup_elapsed");
    // The sleep lasts at least 20 ms, and rounding down to whole milliseconds cannot hide that:
    // 100.9 and 120.9 become 100 and 120, still 20 apart.
    EXPECT_GE(later.get<std::uint64_t>(), first.get<std::uint64_t>() + 20);
}

TEST_F(Dispatcher, ScreenWidthIsTheLogicalWidthOfTheWindowsMonitor) {
    ASSERT_TRUE(start());
    EXPECT_EQ(call("screen_width").text, "1920.0");
    // The width in pixels is divided by the scale: 3840 / 1.5 = 2560. The monitors change after
    // the first call, so the second shows that the width is read anew for each call. The text
    // keeps its decimal part even for a whole number.
    m_shell.set_monitors(
        {{.name = "wide", .position = {0, 0}, .size = {3840, 2160}, .scale = 1.5}});
    EXPECT_EQ(call("screen_width").text, "2560.0");
}

}  // namespace
}  // namespace tamsel::testing
