/*
 * Drives the settings_file page command end to end in a started app with a fake shell: export to a
 * chosen file, reset to defaults and import of an exported file. The fixture gathers the choices
 * of several owners into one snapshot, so a test changes them, runs an action and compares
 * snapshots. Answers to the save and open dialogs are queued on the fake shell before the command
 * that asks for them. Beyond the round trip, the tests cover refused imports, renames that fail
 * partway through an import, and a reset that meets a poisoned lock.
 */
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/assistant/connections.h"
#include "engine/documents/builtin_documents.h"
#include "engine/documents/library_database.h"
#include "engine/documents/options_store.h"
#include "engine/library/modules.h"
#include "platform/files.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

// The rollback test matches this ending and the fixed beginning of the message, and leaves the
// cause in between open.
constexpr char const* restored_tail = ". Previous settings restored.";

class SettingsFile : public AppTest {
  protected:
    // Both built-in documents are on disk before the app starts, so the library has an id "b" that
    // change_everything() can hide.
    void SetUp() override {
        AppTest::SetUp();
        auto documents = m_root / "resources" / "built-in-books" / "documents";
        fs::create_directories(documents);
        std::ofstream(documents / "books.json")
            << R"([{"file":"a.txt","id":"a","title":"A"},{"file":"b.txt","id":"b","title":"B"}])";
        std::ofstream(documents / "a.txt") << "Genesis 1:1 In the beginning.";
        std::ofstream(documents / "b.txt") << "John 1:1 In the beginning was the Word.";
        ASSERT_TRUE(start());
    }
    // An armed fault lives outside the fixture, so it is cleared here even when a test ends early;
    // left armed, it could fail a rename in a later test of the same process.
    void TearDown() override {
        platform::fault::reset();
        AppTest::TearDown();
    }

    shell::FakeShell::PageAnswer run(std::string const& action) {
        return call("settings_file", {{"action", action}});
    }
    // The choices the export carries, each as its owner holds it.
    struct Choices {
        json::Value settings;
        Options library;
        std::vector<std::string> hidden;
        // The backup-location reply as dumped JSON, so a folder path is held with its quotes and
        // escapes.
        std::string backup;
        std::string connections;

        bool operator==(Choices const&) const = default;
    };
    // Reads each owner afresh: library and connections from the data folder, settings and backup
    // location through page commands. The settings are therefore those the app holds in memory,
    // which is why the tests compare the settings file separately.
    Choices choices() {
        auto library = MUST(open_library(data_folder()));
        std::vector<std::string> hidden;
        for (auto const& entry : MUST(list_builtins(library)))
            if (entry.value("hidden", false))
                hidden.push_back(entry.value("id", ""));
        auto backup = value_of("notes_action", {{"action", "backup-location"}, {"args", {}}});
        auto connections = assistant::connections_to_text(
            MUST(assistant::load_connections(data_folder() / "assistant")));
        return {value_of("load_settings"), MUST(load_library_options(library)), hidden,
                backup.dump(), connections};
    }
    // Changes one choice of each owner away from its default.
    void change_everything() {
        // Starting from the current settings keeps the record complete, with only the theme and
        // the book order changed.
        auto settings = value_of("load_settings");
        settings["theme"] = "dark";
        settings["book_order"] = "hebrew";
        // A fatal failure here leaves this helper only; the calling test goes on.
        ASSERT_EQ(call("save_settings", {{"settings", settings}}).text, "null");
        auto library = MUST(open_library(data_folder()));
        Options options;
        options.kinds = {"pdf", "epub"};
        options.paused = true;
        MUST(configure_library(library, options, false));
        MUST(set_builtin_visible(library, "b", false));
        // This folder lies outside the data folder, whose "backups" folder is the default, so a
        // reset of the location shows up.
        fs::create_directories(m_root / "elsewhere");
        auto folder = value_of(
            "notes_action",
            {{"action", "backup-folder"}, {"args", {{"folder", (m_root / "elsewhere").string()}}}});
        (void)folder;
        // Goes straight to the assistant's store with the running app's request lock. The entry
        // makes the connections text differ from the "{}" that a reset leaves.
        MUST(assistant::replace_connections(data_folder() / "assistant",
                                            m_app->assistant->request_lock,
                                            json::Value{{"anthropic",
                                                         {{"acknowledged", true},
                                                          {"enabled", true},
                                                          {"mode", "subscription"},
                                                          {"model", "claude-sonnet-4"}}}}));
    }
    // Binary mode keeps the text byte for byte, and the temporary stream closes at the end of its
    // statement, so the file is complete when its path is returned.
    fs::path write_file(std::string const& name, std::string const& text) {
        auto path = m_root / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// Takes one snapshot after the changes, one after the reset and one after the import. The third
// must equal the first, so a choice missing from the export would show up as its default.
TEST_F(SettingsFile, ExportResetAndImportGiveEveryChoiceBack) {
    change_everything();
    auto changed = choices();
    // Had the connections stayed empty, the final comparison would pass without showing that they
    // are exported.
    ASSERT_NE(changed.connections, "{}");

    auto exported = (downloads_folder() / "mine.json").string();
    m_shell.save_answers.push_back(exported);
    auto answer = run("export");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(MUST(json::parse(answer.text)), (json::Value{{"path", exported}}));
    ASSERT_EQ(m_shell.saves_shown.size(), 1u);
    EXPECT_EQ(m_shell.saves_shown[0].default_name, "Orvelle-Tamsel-settings.json");
    EXPECT_EQ(m_shell.saves_shown[0].filter->name, "Orvelle Tamsel settings");
    EXPECT_EQ(m_shell.saves_shown[0].filter->extension, "json");
    EXPECT_EQ(m_shell.saves_shown[0].start_folder, downloads_folder().string());
    // The format name has to be the first member, in a file indented by two spaces.
    EXPECT_TRUE(read_text(exported).starts_with("{\n  \"format\": \"Orvelle Tamsel settings\",\n"));

    answer = run("reset");
    ASSERT_TRUE(answer.ok) << answer.text;
    auto reset = choices();
    EXPECT_EQ(MUST(json::parse(answer.text))["settings"], reset.settings);
    EXPECT_EQ(reset.settings["theme"], "system");
    EXPECT_EQ(reset.library, Options::defaults());
    EXPECT_TRUE(reset.hidden.empty());
    EXPECT_EQ(reset.connections, "{}");
    // The default path is dumped to get the same quoted form that choices() stores.
    EXPECT_EQ(reset.backup, json::Value((data_folder() / "backups").string()).dump());
    EXPECT_EQ(MUST(json::parse(read_text(settings_file()))), reset.settings);

    m_shell.open_answers.push_back({exported});
    answer = run("import");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(choices(), changed);
    EXPECT_EQ(MUST(json::parse(read_text(settings_file()))), changed.settings);
    ASSERT_EQ(m_shell.opens_shown.size(), 1u);
    EXPECT_EQ(m_shell.opens_shown[0].filter->name, "Orvelle Tamsel settings");
}

// Each case must give its own message and leave both the file's text and every snapshot member as
// change_everything() left them. Starting away from the defaults means that a stray reset would be
// noticed too.
TEST_F(SettingsFile, RefusalsChangeNothing) {
    change_everything();
    auto before = choices();
    auto file_before = read_text(settings_file());

    auto fifo = m_root / "fifo.json";
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so the
    // import has to turn it down without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto valid = MUST(json::parse(read_text(settings_file())));
    // Builds a file with all its members present, so that a case is refused for what its settings
    // say and not for its form.
    auto bundle_with = [&](json::Value settings, std::string backup) {
        return json::to_compact(json::Value{{"format", "Orvelle Tamsel settings"},
                                            {"version", 1},
                                            {"settings", std::move(settings)},
                                            {"library", json::Value::object()},
                                            {"hidden_documents", json::Value::array()},
                                            {"notes_backup", std::move(backup)},
                                            {"assistant", json::Value::object()},
                                            {"automatic_updates", false}});
    };
    auto missing_folder = valid;
    missing_folder["extra_folders"] = {(m_root / "gone").string()};
    struct Case {
        std::string name;
        std::optional<fs::path> file;  // nothing: the dialog is dismissed
        std::string action;
        std::string answer;
    };
    // The large file is 4,000,001 spaces, which is not JSON either, so its answer shows that the
    // size is judged before the contents.
    Case const cases[] = {
        {"dismissed", std::nullopt, "import", "null"},
        {"an action in other letters", std::nullopt, "Export", "Unknown settings action."},
        {"one byte too large", write_file("large.json", std::string(4'000'001, ' ')), "import",
         "This settings file is too large. Nothing was changed."},
        {"a FIFO", fifo, "import", "Could not read the settings file. Nothing was changed."},
        {"a folder", m_root, "import", "Could not read the settings file. Nothing was changed."},
        {"another program's file", write_file("other.json", R"({"theme":"dark"})"), "import",
         "This is not a valid Orvelle Tamsel settings file. Nothing was changed."},
        {"a missing module folder",
         write_file("missing.json", bundle_with(missing_folder, (m_root / "b").string())), "import",
         "A module folder is unavailable. Nothing was changed."},
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.name);
        // With no answer queued, the open dialog counts as dismissed and the import replies null.
        if (each.file)
            m_shell.open_answers.push_back({each.file->string()});
        auto answer = run(each.action);
        EXPECT_EQ(answer.text, each.answer);
        EXPECT_EQ(read_text(settings_file()), file_before);
        EXPECT_EQ(choices(), before);
    }
}

// Exporting the changed choices and then resetting gives the import something to change in each
// owner, while the reset state is what a rollback must bring back.
TEST_F(SettingsFile, AFailureAtAnyStepOfTheApplyIsRolledBack) {
    auto exported = (downloads_folder() / "changed.json").string();
    change_everything();
    m_shell.save_answers.push_back(exported);
    ASSERT_TRUE(run("export").ok);
    ASSERT_TRUE(run("reset").ok);
    auto before = choices();

    // Every file the apply replaces goes through a rename; failing each in turn fails each
    // step that writes a file, until the import gets through.
    int failed = 0;
    // Round n fails the n-th rename. Each rollback returns to the same state, so the next round
    // gets one rename further, until an import makes fewer than n renames and succeeds.
    for (int n = 1; n < 20; ++n) {
        SCOPED_TRACE(n);
        platform::fault::fail_nth(platform::fault::Operation::Rename, n);
        m_shell.open_answers.push_back({exported});
        auto answer = run("import");
        // Disarmed before choices() reads the state. In the round that succeeds the fault was
        // never reached and would still be armed.
        platform::fault::reset();
        if (answer.ok)
            break;
        ++failed;
        EXPECT_TRUE(answer.text.starts_with("Could not restore settings: ")) << answer.text;
        EXPECT_TRUE(answer.text.ends_with(restored_tail)) << answer.text;
        EXPECT_EQ(choices(), before);
    }
    // An import with three renames fails in rounds 1 to 3 and gets through in round 4, which
    // leaves 3 here. A lower count would mean that fewer steps were tried.
    EXPECT_GE(failed, 3);
}

TEST_F(SettingsFile, APoisonedCatalogueLeavesTheHeldSettingsAsTheFileHasThem) {
    // Throwing while the lock is held poisons the catalogue for later users; the catch keeps the
    // exception from ending the test.
    try {
        (void)m_app->modules->catalogue->with_lock(
            [](Modules&) -> int { throw std::runtime_error("broken"); });
    } catch (std::runtime_error const&) {
    }
    auto answer = run("reset");
    EXPECT_EQ(answer.text, "poisoned lock: another task failed inside");
    EXPECT_EQ(value_of("load_settings"), MUST(json::parse(read_text(settings_file()))));
}

}  // namespace
}  // namespace tamsel::testing
