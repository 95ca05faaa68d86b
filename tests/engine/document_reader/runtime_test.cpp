/*
 * Checks how the reader's runtime folder is found from the program's folder and which recognition
 * languages it offers. Both tests build folder trees of dummy traineddata files below the test's
 * own root, since here a language counts by its file being present, not by its content.
 */
#include "engine/document_reader/runtime.h"

#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace tamsel::document_reader {
namespace {

namespace fs = std::filesystem;

class ReaderRuntime : public testing::ReaderTest {
  protected:
    fs::path runtime(fs::path const& folder, std::vector<std::string> const& codes) {
        // A code may contain a slash, as in "script/Hebrew"; write then makes the extra folder.
        for (auto const& code : codes)
            write((folder / "tessdata" / (code + ".traineddata")).string(), "x");
        return m_root / folder;
    }
};

TEST_F(ReaderRuntime, ChoosesTheFirstCandidateWithEnglish) {
    auto const program = m_root / "bin";
    fs::create_directories(program);
    auto found = find_reader_runtime_from(program);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().render(),
              "Bundled document reader is missing; reinstall Orvelle Tamsel");

    runtime("lib/orvelle-tamsel/reader-runtime", {"eng", "heb", "grc"});
    runtime("bin/reader-runtime", {"heb"});  // without English: skipped
    found = find_reader_runtime_from(program);
    ASSERT_TRUE(found);
    // Paths compare as text, so the result must keep its ".." unresolved.
    EXPECT_EQ(*found, program / "../lib/orvelle-tamsel/reader-runtime");

    runtime("bin/reader-runtime", {"eng"});  // beside the program wins, with fewer languages
    found = find_reader_runtime_from(program);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, program / "reader-runtime");
}

TEST_F(ReaderRuntime, ListsInstalledLanguagesInProbeOrder) {
    // Created in a different order from the one expected, so the list cannot simply follow
    // creation. The dangling link below is left out, but a link to a real file counts.
    auto const folder = runtime("r", {"script/Hebrew", "heb", "eng"});
    fs::create_directories(folder / "tessdata" / "syr.traineddata");  // a folder is no file
    fs::create_symlink(folder / "tessdata" / "missing", folder / "tessdata" / "grc.traineddata");
    fs::create_symlink(folder / "tessdata" / "heb.traineddata",
                       folder / "tessdata" / "deu.traineddata");
    EXPECT_EQ(list_recognition_languages(folder),
              (std::vector<std::string>{"eng", "heb", "deu", "script/Hebrew"}));
    EXPECT_TRUE(list_recognition_languages(m_root / "none").empty());
}

}  // namespace
}  // namespace tamsel::document_reader
