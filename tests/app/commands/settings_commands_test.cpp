/*
 * Follows settings, the shared session and the hidden books through the page's commands, the store
 * in memory and the settings file. Tests change something by a command, often from one of two
 * windows, then read it back with load_settings and from the file, which must agree. Changes to
 * folders and hidden books must also reach the module catalogue. The last tests swap in a store
 * that may not write and poison the locks, to check what the commands answer then.
 */
#include <fstream>
#include <stdexcept>

#include "engine/library/modules.h"
#include "engine/preferences/settings_store.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

class SettingsCommands : public AppTest {
  protected:
    // The second window is made after the start, so a test can call as "pane-bible" as well as
    // "main" and see what one window's change does to the other.
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(start());
        shell::WindowOptions pane;
        pane.label = "pane-bible";
        pane.address = "index.html?pane=bible";
        ASSERT_TRUE(m_shell.create_window(pane));
    }
    // Reads the disk again at every call, so it shows what a write left there and not what the
    // store holds in memory.
    json::Value saved_file() { return MUST(json::parse(read_text(settings_file()))); }
};

TEST_F(SettingsCommands, TwoWindowsSavingDifferentKeysDoNotUndoEachOther) {
    auto main_base = value_of("load_settings");
    auto pane_base = value_of("load_settings", json::Value::object(), "pane-bible");

    // Both bases were loaded before either save, so each window starts from the same values and
    // knows nothing of the other's change.
    auto pane_settings = pane_base;
    pane_settings["theme"] = "light";
    EXPECT_EQ(
        call("save_settings", {{"settings", pane_settings}, {"base", pane_base}}, "pane-bible")
            .text,
        "null");

    // The main window's base is stale now: its theme is the one it loaded, so it was not
    // changed there and the pane's choice stays.
    auto main_settings = main_base;
    main_settings["scale"] = 1.5;
    EXPECT_EQ(call("save_settings", {{"settings", main_settings}, {"base", main_base}}).text,
              "null");

    // The save merges key by key against the base. The main window's scale differs from its base,
    // so 1.5 is taken; its theme equals its base, so the held "light" survives.
    auto held = value_of("load_settings");
    EXPECT_EQ(held["theme"], "light");
    EXPECT_EQ(held["scale"], 1.5);
    EXPECT_EQ(saved_file(), held);
}

TEST_F(SettingsCommands, WithoutABaseEveryKeyButTheNativeOnesIsTaken) {
    auto settings = value_of("load_settings");
    settings["theme"] = "dark";
    // This value and the next three belong to the keys a page may not set this way. They are
    // passed over without an error: the save answers null, and the width stays 1280 although 5000
    // was sent.
    settings["width"] = 5000;
    settings["maximized"] = true;
    settings["windows"] = {{"bible", {{"width", 900}}}};
    settings["hidden_books"] = {"kjv"};
    settings["zeta"] = {{"kept", true}};
    EXPECT_EQ(call("save_settings", {{"settings", settings}}).text, "null");

    auto held = value_of("load_settings");
    EXPECT_EQ(held["theme"], "dark");
    EXPECT_EQ(held["width"], 1280);
    EXPECT_EQ(held["maximized"], false);
    EXPECT_EQ(held["windows"], json::Value::object());
    EXPECT_EQ(held["hidden_books"], json::Value::array());
    // A key the settings do not know is kept, and comes before the known ones.
    EXPECT_TRUE(call("load_settings").text.starts_with(R"({"zeta":{"kept":true},"appearance":{)"));
}

TEST_F(SettingsCommands, RefusedSavesLeaveTheFileAsItWas) {
    // The exact text is kept, so even a rewrite with equal values in another layout would show.
    auto before = read_text(settings_file());
    auto good = value_of("load_settings");
    struct Case {
        char const* name;
        json::Value settings;
        char const* text;
    };
    auto with = [&](char const* key, json::Value value) {
        auto settings = good;
        settings[key] = std::move(value);
        return settings;
    };
    // The refusals come from different checks: the value is no object, a member has the wrong
    // type, a number is out of range, or a folder is not absolute.
    Case const cases[] = {
        {"an array", json::Value::array(), "Settings must be an object."},
        {"a scale as text", with("scale", "big"), "Settings contain an invalid value."},
        {"a scale out of range", with("scale", 5),
         "Some settings are invalid. Nothing was changed."},
        {"a relative extra folder", with("extra_folders", {"relative"}),
         "Some preferences are outside the supported choices. Nothing was changed."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = call("save_settings", {{"settings", c.settings}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.text);
        EXPECT_EQ(read_text(settings_file()), before);
        // The values in memory must be untouched as well, which also lets the next case start from
        // the same state.
        EXPECT_EQ(value_of("load_settings"), good);
    }
}

TEST_F(SettingsCommands, ReorderedExtraFoldersBecomeTheModuleFolders) {
    auto settings = value_of("load_settings");
    auto first = (m_root / "first").string();
    auto second = (m_root / "second").string();
    settings["extra_folders"] = {first, second};
    ASSERT_EQ(call("save_settings", {{"settings", settings}}).text, "null");
    // The same two folders in another order count as a change and must reach the catalogue, though
    // nothing was added or removed.
    settings["extra_folders"] = {second, first};
    ASSERT_EQ(call("save_settings", {{"settings", settings}}).text, "null");
    auto folders = MUST(
        m_app->modules->catalogue->with_lock([](Modules& modules) { return modules.folders(); }));
    ASSERT_EQ(folders.size(), 4u);
    // The app's own modules folder stays in front and the extra folders follow in the order of the
    // last save.
    EXPECT_EQ(folders[0], data_folder() / "modules");
    EXPECT_EQ(folders[1], second);
    EXPECT_EQ(folders[2], first);
}

TEST_F(SettingsCommands, TheSessionPublishedByOneWindowIsReadByAnother) {
    // Until a window publishes, the session is null.
    EXPECT_EQ(call("session_state", json::Value::object(), "pane-bible").text, "null");
    json::Value session = {{"book", "JHN"},
                           {"chapter", 3},
                           {"verse", 16},
                           {"theme", 5},
                           {"scale", 1.25},
                           {"scale_manual", true},
                           {"reader", {{"tabs", json::Value::array()}}}};
    EXPECT_EQ(call("publish_session", {{"value", session}}).text, "null");
    // The session comes back whole, even with the number 5 as its theme; only the copy into the
    // settings is selective.
    EXPECT_EQ(value_of("session_state", json::Value::object(), "pane-bible"), session);

    // Its reading state reaches the settings; a theme that is no text does not.
    auto held = value_of("load_settings");
    EXPECT_EQ(held["scale"], 1.25);
    EXPECT_EQ(held["scale_manual"], true);
    EXPECT_EQ(held["theme"], "system");
    EXPECT_EQ(held["reader"], session["reader"]);
    EXPECT_EQ(saved_file(), held);

    // A scale out of range is stored as the default, not refused.
    EXPECT_EQ(call("publish_session", {{"value", {{"scale", 5}}}}).text, "null");
    // The same scale of 5 makes save_settings refuse the whole save; here it falls back to 1.0.
    EXPECT_EQ(value_of("load_settings")["scale"], 1.0);
    // Publishing null clears the session for the other window too.
    EXPECT_EQ(call("publish_session", {{"value", nullptr}}).text, "null");
    EXPECT_EQ(call("session_state", json::Value::object(), "pane-bible").text, "null");
}

TEST_F(SettingsCommands, TheDownloadsFolderIsCheckedBeforeItIsStored) {
    // A file where a parent folder should be makes creating "sub" impossible whatever the user's
    // rights. The temporary stream closes at the end of the statement, so the file is there for
    // the calls below.
    std::ofstream(m_root / "plain-file") << "x";
    auto relative = call("set_downloads_folder", {{"folder", "Downloads"}});
    EXPECT_EQ(relative.text,
              "Some preferences are outside the supported choices. Nothing was changed.");
    auto blocked =
        call("set_downloads_folder", {{"folder", (m_root / "plain-file" / "sub").string()}});
    EXPECT_EQ(blocked.text, "This folder cannot be created. Choose another folder.");
    // Neither refused folder was stored.
    EXPECT_EQ(value_of("load_settings")["downloads_folder"], nullptr);

    auto chosen = m_root / "chosen" / "deeper";
    EXPECT_EQ(call("set_downloads_folder", {{"folder", chosen.string()}}).text, "null");
    // Both missing levels were created as part of the command.
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_EQ(saved_file()["downloads_folder"], chosen.string());
    // Clearing it, by null or by leaving it out, is no argument error.
    EXPECT_EQ(call("set_downloads_folder", {{"folder", nullptr}}).text, "null");
    EXPECT_EQ(call("set_downloads_folder").text, "null");
    EXPECT_EQ(saved_file()["downloads_folder"], nullptr);
}

TEST_F(SettingsCommands, HidingABuiltInBookTwiceKeepsItOnceAtTheEnd) {
    // The list grows to kjv, then to kjv and web. Hiding kjv again moves it behind web, and
    // showing "absent", which was not hidden, changes nothing.
    for (auto [id, visible] :
         {std::pair{"kjv", false}, {"web", false}, {"kjv", false}, {"absent", true}}) {
        EXPECT_EQ(call("set_builtin_visibility", {{"id", id}, {"visible", visible}}).text, "null");
    }
    EXPECT_EQ(value_of("load_settings")["hidden_books"], json::Value({"web", "kjv"}));
    EXPECT_EQ(saved_file()["hidden_books"], json::Value({"web", "kjv"}));
    // The catalogue has its own list of hidden books, which must match the settings in content and
    // order.
    auto hidden = MUST(m_app->modules->catalogue->with_lock(
        [](Modules& modules) { return modules.hidden_builtins(); }));
    EXPECT_EQ(hidden, (std::vector<std::string>{"web", "kjv"}));
    auto const& events = m_shell.delivered_events();
    // Four calls give four events for the main window, so the call that changed nothing was
    // announced as well. Events for other windows are left out of the count.
    EXPECT_EQ(std::ranges::count_if(events,
                                    [](auto const& event) {
                                        return event.event == "books-changed" &&
                                               event.label == "main";
                                    }),
              4);
}

TEST_F(SettingsCommands, PreferencesInfoNamesTheThreePlaces) {
    EXPECT_EQ(call("preferences_info").text,
              json::to_compact(json::Value{{"data", data_folder().string()},
                                           {"downloads", downloads_folder().string()},
                                           {"settings", settings_file().string()}}));
}

TEST_F(SettingsCommands, ChoosingAFolderAnswersItsPathOrNullWhenCancelled) {
    m_shell.open_answers.push_back({"/picked/folder"});
    EXPECT_EQ(call("choose_preferences_folder").text, R"("/picked/folder")");
    // With no answer queued the dialog counts as cancelled. This command answers null then, where
    // pick_paths answers an empty list.
    EXPECT_EQ(call("choose_preferences_folder").text, "null");
}

TEST_F(SettingsCommands, WithSavingDisabledEveryWriteIsRefusedWithItsOwnText) {
    // As when the settings file could be neither read nor set aside at start-up.
    m_app->store = std::make_unique<Store>(MUST(
        SettingsStore::start(settings_file(), LoadedSettings{.settings = {}, .writable = false})));
    // Taken after the swap, so the comparison at the end covers just the refused commands.
    auto before = read_text(settings_file());
    auto settings = value_of("load_settings");
    settings["theme"] = "dark";
    struct Case {
        char const* command;
        json::Value arguments;
        char const* text;
    };
    // The commands word the refusal differently, down to the full stop that the last text lacks,
    // so each is compared exactly.
    Case const cases[] = {
        {"save_settings", {{"settings", settings}}, "The settings file cannot be saved."},
        {"publish_session",
         {{"value", {{"theme", "dark"}}}},
         "the settings file is unreadable and could not be set aside"},
        {"set_downloads_folder",
         {{"folder", downloads_folder().string()}},
         "Settings cannot be saved."},
        {"set_builtin_visibility", {{"id", "kjv"}, {"visible", false}}, "Settings cannot be saved"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = call(c.command, c.arguments);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.text);
    }
    EXPECT_EQ(read_text(settings_file()), before);
    // A refused write must not stay behind in memory either: the theme is still the default, and
    // the refused publish left no session.
    EXPECT_EQ(value_of("load_settings")["theme"], "system");
    EXPECT_EQ(call("session_state").text, "null");
}

TEST_F(SettingsCommands, APoisonedLockIsAnsweredWithItsText) {
    // A task that failed inside the lock leaves it poisoned for everyone after it.
    EXPECT_ANY_THROW((void)m_app->store->session().with_lock(
        [](json::Value&) { throw std::runtime_error("x"); }));
    EXPECT_EQ(call("session_state").text, "poisoned lock: another task failed inside");
    // Reading and writing are both refused, and publishing null does not repair the lock.
    EXPECT_EQ(call("publish_session", {{"value", nullptr}}).text,
              "poisoned lock: another task failed inside");
    // The catalogue has a lock of its own, so it is poisoned separately to reach the command that
    // reads the modules.
    EXPECT_ANY_THROW((void)m_app->modules->catalogue->with_lock(
        [](Modules&) { throw std::runtime_error("x"); }));
    EXPECT_EQ(call("module_catalog").text, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace tamsel::testing
