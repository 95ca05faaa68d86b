#include "engine/output/save_document.h"

#include <gtest/gtest.h>

#include "engine/output/text_output.h"
#include "platform/files.h"
#include "tests/engine/output/output_fixture.h"

namespace tamsel::output {
namespace {

namespace fs = std::filesystem;

TEST(SanitizeFileName, KeepsLettersDigitsSpacesHyphensAndUnderscores) {
    struct Case {
        std::string filename;
        std::string name;
    };
    // A name left with no characters becomes "Study", while spaces at the ends are kept. The limit
    // of 100 counts characters, not bytes: 99 letters and an alef make 101 bytes and stay whole,
    // and only the bet after them is cut.
    Case const cases[] = {
        {"///::..", "Study"},
        {"", "Study"},
        {"Ps 23- The Lord-2026-03-05", "Ps 23- The Lord-2026-03-05"},
        {"a/b:c.d", "abcd"},
        {"  spaced_name  ", "  spaced_name  "},
        {"בְּרֵאשִׁית λόγος café", "בְּרֵאשִׁית λόγος café"},
        {"digits ٣ ½ Ⅻ", "digits ٣ ½ Ⅻ"},
        {"tab\there", "tabhere"},
        {std::string(150, 'a'), std::string(100, 'a')},
        // Dropped characters do not count toward the 100.
        {std::string(50, '/') + std::string(120, 'b'), std::string(100, 'b')},
        {std::string(99, 'a') + "\u05D0\u05D1", std::string(99, 'a') + "\u05D0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(sanitize_file_name(c.filename), c.name);
    }
}

class SaveDocument : public ::testing::Test {
  protected:
    // The fault switch is not part of the fixture object, so it is reset here to keep an armed
    // fault from reaching the next test.
    void TearDown() override { platform::fault::reset(); }

    // Answers the dialog with `answer` and records what it was asked to show.
    SaveChooser answer_with(std::optional<fs::path> answer) {
        // The lambda holds the fixture's address, so the chooser must not outlive the test. An
        // empty answer plays the user cancelling.
        return [this, answer](SaveRequest const& request) {
            m_requests.push_back(request);
            return answer;
        };
    }
    Result<std::optional<fs::path>> save(Document const& document, std::string format,
                                         std::optional<fs::path> answer,
                                         std::string filename = "Study of John") {
        return save_output_worker(document, format, filename, downloads(), answer_with(answer));
    }
    // The fixture only names this folder and does not create it; saving does, as the tests check.
    fs::path downloads() const { return m_folder.path() / "Downloads"; }
    fs::path target() const { return m_folder.path() / "chosen.txt"; }

    testing::ScratchFolder m_folder;
    std::vector<SaveRequest> m_requests;
    Document const m_document{.title = "John 3", .rows = {{"16 For God so loved"}}};
};

TEST_F(SaveDocument, AsksWhereRendersAndReplacesTheChosenFile) {
    testing::write_file_bytes(target(), "old contents");
    auto saved = save(m_document, "html", target());
    ASSERT_TRUE(saved) << saved.error().render();
    EXPECT_EQ(*saved, std::optional(target()));
    // The chosen name's extension does not change the format.
    EXPECT_EQ(testing::read_file_bytes(target()), write_html(m_document));
    // The exact list also proves that no temporary file stays beside the target.
    EXPECT_EQ(testing::folder_entries(m_folder.path()),
              (std::vector<std::string>{"Downloads", "chosen.txt"}));

    // This has to be an ASSERT, because front() on an empty vector is undefined.
    ASSERT_EQ(m_requests.size(), 1u);
    auto const& request = m_requests.front();
    EXPECT_EQ(request.title, "Save study");
    EXPECT_EQ(request.start_folder, downloads());
    EXPECT_EQ(request.proposed_name, "Study of John.html");
    EXPECT_EQ(request.filter_name, "Study document");
    EXPECT_EQ(request.extension, "html");
    EXPECT_TRUE(fs::is_directory(downloads()));
}

TEST_F(SaveDocument, RefusalsComeBeforeAnyDialog) {
    struct Case {
        Document document;
        std::string format;
        std::string message;
    };
    // Format names are matched exactly, so capitals or a leading dot are refused. The control
    // character case uses U+0001.
    Case const cases[] = {
        {{.title = "T", .rows = {}}, "txt", "There is no text to export"},
        {{.title = "T", .rows = {{"a\x01"}}},
         "txt",
         "The document contains unsupported control characters"},
        {m_document, "TXT", "Choose a supported document format"},
        {m_document, ".odt", "Choose a supported document format"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.format);
        auto refused = save(c.document, c.format, target());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().render(), c.message);
    }
    // The requests add up over the loop, so one check after it covers all the cases.
    EXPECT_TRUE(m_requests.empty());
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(SaveDocument, CancellingWritesNothing) {
    auto saved = save(m_document, "docx", std::nullopt);
    ASSERT_TRUE(saved);
    // Cancelling is a success that holds no path, not an error. The Downloads folder exists by
    // then because it is prepared before the dialog opens.
    EXPECT_EQ(*saved, std::nullopt);
    EXPECT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(testing::folder_entries(m_folder.path()), std::vector<std::string>{"Downloads"});
    EXPECT_TRUE(testing::folder_entries(downloads()).empty());
}

TEST_F(SaveDocument, AnUncreatableDownloadsFolderOnlyChangesTheTitle) {
    // A file where the folder should be makes creating it fail.
    testing::write_file_bytes(downloads(), "");
    auto saved = save(m_document, "txt", target());
    ASSERT_TRUE(saved);
    // The dialog is still shown and the save succeeds; the start folder keeps naming the path that
    // could not be made into a folder.
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests.front().title, "Downloads folder unavailable; choose another folder");
    EXPECT_EQ(m_requests.front().start_folder, downloads());
}

TEST_F(SaveDocument, FailuresKeepTheOldFileAndLeaveNoTemporaryFile) {
    auto const old_contents = std::string("old contents");
    auto only_target = std::vector<std::string>{"Downloads", "chosen.txt"};
    struct Case {
        char const* name;
        platform::fault::Operation operation;
        // Compared with the whole message, not only its beginning. In these cases just the failed
        // move puts words of its own before the system's error.
        std::string prefix;
    };
    Case const cases[] = {
        {"write", platform::fault::Operation::Write, "Input/output error (os error 5)"},
        {"flush", platform::fault::Operation::Sync, "Input/output error (os error 5)"},
        {"move", platform::fault::Operation::Rename,
         "Could not save the document: Input/output error (os error 5)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file_bytes(target(), old_contents);
        // Armed after the old contents are written and reset before the checks, so the fault can
        // only strike inside save. Each case fails the first operation of its kind.
        platform::fault::fail_nth(c.operation, 1);
        auto failed = save(m_document, "txt", target());
        platform::fault::reset();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().render(), c.prefix);
        EXPECT_EQ(testing::read_file_bytes(target()), old_contents);
        // A temporary file left behind would appear as a third name.
        EXPECT_EQ(testing::folder_entries(m_folder.path()), only_target);
    }
}

TEST_F(SaveDocument, AChosenPathNeedsAWritableFolder) {
    // A bare file name has no folder part and is refused before the system is asked, so the
    // message carries no system error.
    auto no_folder = save(m_document, "txt", fs::path("study.txt"));
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().render(), "Choose a folder for this document");

    // Unlike the Downloads folder, a missing folder in the chosen path is not created; the
    // system's error is passed on after the advice.
    auto missing = save(m_document, "txt", m_folder.path() / "missing" / "study.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().render(),
              "Cannot write in this folder. Choose another folder: No such file or directory "
              "(os error 2)");
}

}  // namespace
}  // namespace tamsel::output
