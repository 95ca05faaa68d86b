// Imports of real files: Debian's World English Bible in USFM and KJV in OSIS, and the
// shared samples.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/text.h"
#include "engine/import/import_source.h"
#include "engine/import/usfm_import.h"
#include "engine/import/usfm_markup.h"
#include "engine/library/module_db.h"
#include "engine/library/module_writer.h"
#include "engine/markup/markup_to_text.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using import::read_import_source;

fs::path const web_folder = "/usr/share/bibledit/demo";
fs::path const shared_samples = fs::path(TAMSEL_SHARED_DATA) / "samples";

class RealSources : public ImportTest {};

TEST_F(RealSources, WebUsfmFolderImportsAndReadsBack) {
    if (!fs::exists(web_folder))
        GTEST_SKIP() << "bibledit-data is not installed (scripts/setup installs it)";
    auto content = read_import_source(web_folder, "web", false);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.title, "demo");
    EXPECT_EQ(content->metadata.source, "demo (Unified Standard Format Markers)");
    EXPECT_GT(content->verses.size(), 35000u);
    auto const written = write_module(m_root, *content);
    ASSERT_TRUE(written) << written.error().render();
}

}  // namespace
}  // namespace tamsel::testing
