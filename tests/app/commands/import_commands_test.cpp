/*
 * Drives the import_source command with small source files and checks the module it writes, the
 * wording of its refusals and a failure that comes from the writer. The fixture starts the
 * application before each test, and the sources lie in their own folder under the test root, apart
 * from the data folder that receives modules.
 */
#include <fstream>

#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

class ImportCommand : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(start());
    }
    // Binary mode keeps the line ends as given. The temporary stream closes at the end of its
    // statement, so the file is complete when the path is returned.
    fs::path write_source(std::string const& name, std::string const& text) {
        auto const path = m_root / "sources" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(ImportCommand, ImportsTheSameSourceTwiceAsTwoModulesThatTheCatalogueLists) {
    auto const source = write_source("Small Psalms.usfm",
                                     "\\id PSA\n\\h Psalms\n\\c 1\n\\v 1 Blessed is the man\n");
    // The title expected below is the file name without its extension, not the \h heading
    // "Psalms".
    auto const first = value_of("import_source", {{"path", source.string()}});
    auto const second = value_of("import_source", {{"path", source.string()}});
    EXPECT_EQ(first["title"], "Small Psalms");
    EXPECT_EQ(first["warnings"], json::Value::array());
    std::string const path = first["path"];
    EXPECT_TRUE(
        path.starts_with((data_folder() / "modules" / "bibles").string() + "/small-psalms-"))
        << path;
    // The id is the importer's, a hyphen and a 36-character UUID.
    EXPECT_EQ(fs::path(path).stem().string().size(), std::string("small-psalms-").size() + 36);
    // A second import gets its own file and does not overwrite the first.
    EXPECT_NE(first["path"], second["path"]);

    EXPECT_EQ(call("rescan_modules").text, "null");
    auto const catalog = value_of("module_catalog");
    ASSERT_EQ(catalog["modules"].size(), 2u);
    // The module's path serves as its key. The verse marker and number are gone from the markup,
    // but the line end stays.
    auto chapter = value_of("read_chapter", {{"key", path}, {"book", "PSA"}, {"chapter", 1}});
    EXPECT_EQ(chapter[0]["markup"], "Blessed is the man\n");
}

TEST_F(ImportCommand, RefusesMissingAndUnreadableSources) {
    struct Case {
        std::string path;
        std::string text;
    };
    // This file exists, so it passes the lookup that stops the first two cases and is refused for
    // its format.
    auto const unsupported = write_source("notes.txt", "nothing to see");
    Case const cases[] = {
        {"", "Source file or folder was not found. Check the path and try again."},
        {(m_root / "no-such-file.usfm").string(),
         "Source file or folder was not found. Check the path and try again."},
        {unsupported.string(), "Unsupported source format"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto const answer = call("import_source", {{"path", c.path}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.text);
    }
    // The folder may be absent or empty; either means no module was left behind. The order
    // matters, because is_empty throws on a missing path.
    EXPECT_FALSE(fs::exists(data_folder() / "modules" / "bibles") &&
                 !fs::is_empty(data_folder() / "modules" / "bibles"));
}

TEST_F(ImportCommand, AWriterRefusalIsReportedWithItsCause) {
    // A verse number 0 in chapter 0 reaches the writer, which refuses it.
    auto const source = write_source("bad.usfm", "\\id GEN\n\\c 1\n\\v 0 x\n\\c 1\n\\v 1-0 y\n");
    auto const answer = call("import_source", {{"path", source.string()}});
    EXPECT_FALSE(answer.ok);
    // Only the opening is compared; the cause after it is printed if the check fails.
    EXPECT_TRUE(answer.text.starts_with("Could not save the imported book: ")) << answer.text;
}

}  // namespace
}  // namespace tamsel::testing
