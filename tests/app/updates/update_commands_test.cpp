/*
 * Calls the update commands by name, as text in and text out, and checks their replies, the
 * settings file they write and the errors for wrong arguments. The fixture starts the whole app
 * for each test; update_info then shows a null kind and no release. Since no release is ever found
 * here, installing and restarting can only answer with their refusals.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

// The update commands as the page calls them, on a copy that does not update itself (a build
// tree), so nothing here reaches a server.
class UpdateCommands : public AppTest {
  protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no command is called on an app
    // that did not start.
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(start());
    }
    fs::path updates_file() const { return m_root / "roaming" / "OrvelleTamsel" / "updates.json"; }
};

// The calls build on each other. Automatic is switched off again before check_update, so the
// "null" there means a check that was not due, and install_update still has no release to work
// with.
TEST_F(UpdateCommands, AnswerTheirReplies) {
    EXPECT_EQ(call("update_info").text,
              R"({"current":"1.0.4","automatic":false,"kind":null,"release":null,"newer":false})");
    EXPECT_EQ(call("update_automatic", {{"enabled", true}}).text, "null");
    EXPECT_EQ(*platform::read_file(updates_file()), R"({"automatic":true,"last_check":0})");
    EXPECT_EQ(MUST(json::parse(call("update_info").text))["automatic"], true);
    EXPECT_EQ(call("cancel_update").text, "null");
    // An automatic check the day has not allowed answers without asking anyone.
    EXPECT_EQ(call("update_automatic", {{"enabled", false}}).text, "null");
    EXPECT_EQ(call("check_update", {{"automatic", true}}).text, "null");
    EXPECT_EQ(call("install_update", {{"progress", {{"__tamsel_channel__", 3}}}}).text,
              "Check for updates first.");
    EXPECT_EQ(call("restart_update").text, "Install an update before restarting.");
}

// The choice is turned off between export and import, so only the import can bring back true. File
// dialogs take their answers from m_shell, which must be filled before the call that opens one.
TEST_F(UpdateCommands, TheAutomaticChoiceTravelsWithTheSettingsFile) {
    ASSERT_EQ(call("update_automatic", {{"enabled", true}}).text, "null");
    auto const exported = (downloads_folder() / "mine.json").string();
    m_shell.save_answers.push_back(exported);
    ASSERT_TRUE(call("settings_file", {{"action", "export"}}).ok);
    EXPECT_EQ(MUST(json::parse(read_text(exported)))["automatic_updates"], true);

    ASSERT_EQ(call("update_automatic", {{"enabled", false}}).text, "null");
    m_shell.open_answers.push_back({exported});
    auto const imported = call("settings_file", {{"action", "import"}});
    ASSERT_TRUE(imported.ok) << imported.text;
    EXPECT_EQ(*platform::read_file(updates_file()), R"({"automatic":true,"last_check":0})");
    EXPECT_EQ(MUST(json::parse(call("update_info").text))["automatic"], true);
}

// Only the opening of each message is fixed; what follows it may change. A refused call must also
// leave no settings file behind.
TEST_F(UpdateCommands, RefuseArgumentsOfTheWrongKind) {
    struct Case {
        char const* command;
        json::Value arguments;
        char const* opening;
    };
    Case const cases[] = {
        {"update_automatic", json::Value::object(),
         "invalid args `enabled` for command `update_automatic`"},
        {"update_automatic",
         {{"enabled", "yes"}},
         "invalid args `enabled` for command `update_automatic`"},
        {"check_update", {{"automatic", 1}}, "invalid args `automatic` for command `check_update`"},
        {"install_update",
         {{"progress", 3}},
         "invalid args `progress` for command `install_update`"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto const answer = call(c.command, c.arguments);
        EXPECT_FALSE(answer.ok);
        EXPECT_TRUE(answer.text.starts_with(c.opening)) << answer.text;
    }
    EXPECT_FALSE(fs::exists(updates_file()));
}

}  // namespace
}  // namespace tamsel::testing
