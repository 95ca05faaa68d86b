/*
 * Runs the save_output and print_output commands against the fixture's shell, which stands in for
 * the native dialogs. A test queues the path a user would choose, calls the command, then compares
 * the answer, the written file and the shell's record of what it was asked to show. Refused
 * arguments must be answered before a dialog appears, so those tests also check that the record
 * stays empty.
 */
#include "app/shell/app_config.h"
#include "engine/output/write_document.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

class OutputCommands : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // started app.
        ASSERT_TRUE(start());
    }
    json::Value const m_document = json::Value::parse(
        R"({"title":"John 3:16","rows":[["John 3:16","For God so loved the world"]]})");
    // The default file name holds a colon on purpose: the dialog's suggested name shows what
    // becomes of it.
    json::Value save_arguments(std::string format, std::string filename = "John 3:16") {
        return {{"document", m_document}, {"format", format}, {"filename", filename}};
    }
};

TEST_F(OutputCommands, SaveShowsTheDialogAndAnswersTheSavedPath) {
    auto target = m_root / "chosen" / "study.odt";
    fs::create_directories(target.parent_path());
    // One queued answer serves one dialog; with none queued, as in the cancelled save below, the
    // dialog counts as cancelled.
    m_shell.save_answers.push_back(target.string());
    auto answer = call("save_output", save_arguments("docx"));
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, json::to_compact(json::Value(target.string())));
    // The file holds the chosen format, whatever its name says.
    auto document = MUST(output::Document::from_json(m_document));
    EXPECT_EQ(read_text(target), *output::write_document(document, "docx"));

    ASSERT_EQ(m_shell.saves_shown.size(), 1u);
    auto const& shown = m_shell.saves_shown.front();
    EXPECT_EQ(shown.title, "Save study");
    // The colon is dropped and the format supplies the extension, so "John 3:16" as docx is
    // offered as "John 316.docx".
    EXPECT_EQ(shown.default_name, "John 316.docx");
    ASSERT_TRUE(shown.filter);
    EXPECT_EQ(shown.filter->name, "Study document");
    EXPECT_EQ(shown.filter->extension, "docx");
    EXPECT_EQ(shown.start_folder, downloads_folder().string());
    EXPECT_TRUE(fs::is_directory(downloads_folder()));
}

TEST_F(OutputCommands, ACancelledSaveAnswersNullAndWritesNothing) {
    auto answer = call("save_output", save_arguments("txt"));
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, "null");
    // The dialog did appear, so the null comes from the cancel and not from an earlier refusal.
    EXPECT_EQ(m_shell.saves_shown.size(), 1u);
    // is_empty throws when the folder is missing, so this also needs the downloads folder to
    // exist.
    EXPECT_TRUE(fs::is_empty(downloads_folder()));
}

TEST_F(OutputCommands, SaveRefusalsAreAnsweredWithTheirTexts) {
    struct Case {
        char const* name;
        json::Value arguments;
        std::string text;
    };
    auto without = [&](char const* key) {
        auto arguments = save_arguments("txt");
        arguments.erase(key);
        return arguments;
    };
    auto with_document = [&](json::Value document) {
        auto arguments = save_arguments("txt");
        arguments["document"] = std::move(document);
        return arguments;
    };
    // The first four cases fail while the arguments are read, so their texts name the argument.
    // The last two are well formed and fail on content: an empty `rows` array gets another text
    // than a missing `rows`.
    Case const cases[] = {
        {"no document", without("document"),
         "invalid args `document` for command `save_output`: command save_output missing "
         "required key document"},
        {"document without rows", with_document({{"title", "T"}}),
         "invalid args `document` for command `save_output`: missing field `rows`"},
        {"format of the wrong type",
         [&] {
             auto arguments = save_arguments("txt");
             arguments["format"] = 3;
             return arguments;
         }(),
         "invalid args `format` for command `save_output`: invalid type: integer `3`, expected "
         "a string"},
        {"no file name", without("filename"),
         "invalid args `filename` for command `save_output`: command save_output missing "
         "required key filename"},
        {"no rows", with_document({{"title", "T"}, {"rows", json::Value::array()}}),
         "There is no text to export"},
        {"unknown format", save_arguments("rtf"), "Choose a supported document format"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = call("save_output", c.arguments);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.text);
    }
    // None of them got as far as the dialog.
    EXPECT_TRUE(m_shell.saves_shown.empty());
}

TEST_F(OutputCommands, PrintOpensThePrintDialogOfTheCallingWindow) {
    shell::WindowOptions pane;
    pane.label = "pane-bible";
    pane.address = "index.html?pane=bible";
    // The window has to exist before a call can come from its label.
    ASSERT_TRUE(m_shell.create_window(pane));
    EXPECT_EQ(call("print_output", json::Value::object(), "pane-bible").text, "null");
    EXPECT_EQ(call("print_output").text, "null");
    // The order follows the calls; the one without a label came from "main".
    EXPECT_EQ(m_shell.printed, (std::vector<std::string>{"pane-bible", "main"}));
}

}  // namespace
}  // namespace tamsel::testing
