// The read side of the library, over documents stored by a real pass.
#include "engine/documents/page_search.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/documents/builtin_documents.h"
#include "engine/documents/indexing_pass.h"
#include "engine/documents/options_store.h"
#include "tests/skip_outside_ci.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// Belongs to an installed package and not to the tests, so the code that uses it has to check that
// it exists.
constexpr char const* hebrew_lexicon =
    "/usr/share/bibledit/sources/hebrewlexicon/HebrewLexicon.pdf";

// Builds a small library before each test by running the real pass over two source texts and one
// built-in guide, so the searches meet rows as the indexer writes them.
class PageSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tamsel-page-search-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "source");
        fs::create_directories(m_root / "builtin");
        // The stored options hold canonical paths, so the tests have to look documents up by the
        // canonical form too.
        m_source = fs::canonical(m_root / "source");
        m_launch.program = std::string(TAMSEL_BINARY_DIR) + "/app/orvelle-tamsel";
        // The form feed ends the first page, so this file gives two pages, both with "whither" and
        // only the first with references.
        std::ofstream(m_source / "sermon.txt")
            << "Whither thou goest, John 3:16-18 and Ruth 1:16.\fNothing here but whither.";
        std::ofstream(m_source / "other.txt") << "Psalm 51:1 is printed as Ps 51:1 here.";
        std::ofstream(m_root / "builtin" / "guide.txt")
            << "The built-in guide: whither, John 3:17.";
        std::ofstream(m_root / "builtin" / "books.json")
            << R"([{"file":"guide.txt","id":"guide","title":"Guide"}])";
        // The data folder lies beside the source folder, since sources inside it would be refused.
        // The built-in books and the options are recorded before the pass, which reads what they
        // name.
        m_library.emplace(MUST(open_library(m_root / "data")));
        MUST(record_builtin_books(*m_library, m_root / "builtin"));
        Options options;
        options.folders = {m_source};
        options.priority = "normal";
        MUST(configure_library(*m_library, options, false));
        auto const checked = check_library_folders(*m_library, m_launch);
        // A fatal failure here keeps the test body from running over an empty library.
        ASSERT_TRUE(checked) << checked.error().render();
    }
    void TearDown() override {
        // Closes the database before its files are removed.
        m_library.reset();
        fs::remove_all(m_root);
    }

    // Shortens hits to "file#page", so expected values do not depend on the temporary folder.
    std::vector<std::string> hit_names(std::vector<PageHit> const& hits) {
        std::vector<std::string> names;
        for (auto const& hit : hits)
            names.push_back(fs::path(hit.path).filename().string() + "#" +
                            std::to_string(hit.page));
        return names;
    }

    fs::path m_root, m_source;
    ReaderLaunch m_launch;
    std::optional<Library> m_library;
};

TEST_F(PageSearch, FindsPagesAndHidesHiddenBuiltIns) {
    Query query;
    // Case is ignored: the two sermon pages and the guide match.
    query.text = "WHITHER";
    auto hits = MUST(search_library_pages(*m_library, query));
    EXPECT_EQ(hits.size(), 3u);
    // A limit of 0 still gives one hit, so it is raised to 1 and means neither "none" nor "no
    // limit".
    query.limit = 0;
    EXPECT_EQ(MUST(search_library_pages(*m_library, query)).size(), 1u);
    // The offset equals the number of hits, so the result is empty and not an error.
    query.limit = 501;
    query.offset = 3;
    EXPECT_TRUE(MUST(search_library_pages(*m_library, query)).empty());
    query.text = "whith*";
    query.offset = 0;
    EXPECT_EQ(MUST(search_library_pages(*m_library, query)).size(), 3u);
    // The star is a prefix search in the default kind, but a phrase takes whole words only and
    // refuses it.
    query.text = "whither*";
    query.kind = "phrase";
    EXPECT_EQ(search_library_pages(*m_library, query).error().render(), phrase_accepts_words_text);

    // Hiding answers with the guide's path, which the calls below use to show that its rows can no
    // longer be reached. Reading texts and references gives empty lists, while drawing a page is
    // an error.
    auto const guide = MUST(set_builtin_visible(*m_library, "guide", false));
    EXPECT_EQ(guide, (m_root / "builtin" / "guide.txt").string());
    Query again;
    again.text = "whither";
    // Best first: the short second page says the word as often as the long first one.
    EXPECT_EQ(hit_names(MUST(search_library_pages(*m_library, again))),
              (std::vector<std::string>{"sermon.txt#2", "sermon.txt#1"}));
    EXPECT_TRUE(MUST(read_page_texts(*m_library, guide)).empty());
    EXPECT_TRUE(MUST(list_page_references(*m_library, guide, 1)).empty());
    EXPECT_EQ(render_page_image(*m_library, guide, 1, m_launch).error().render(),
              "Document page is no longer indexed");
    // The guide cites this very verse but is hidden. The hit that remains is the sermon, whose
    // range 16-18 covers 17.
    EXPECT_TRUE(MUST(pages_citing_verse(*m_library, {"JHN", 3, 17}, "eng")).hits.size() == 1);

    // Module search's library text search, fed by the library.
    LibraryPageSearch pages(m_root / "data");
    // Opened by folder, this search must leave out the hidden guide as well, so only the two
    // sermon pages are left.
    EXPECT_EQ(MUST(search_library_text(&pages, "whither")).size(), 2u);
    EXPECT_TRUE(MUST(search_library_text(&pages, "  ")).empty());
}

TEST_F(PageSearch, ListsReferencesAndCitingPagesAcrossSchemes) {
    auto const sermon = (m_source / "sermon.txt").string();
    auto const references = MUST(list_page_references(*m_library, sermon, 1));
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0], VerseRef("JHN", 3, 16));  // the range is listed by its first verse
    EXPECT_EQ(references[1], VerseRef("RUT", 1, 16));
    EXPECT_TRUE(MUST(read_page_texts(*m_library, "/never/indexed")).empty());

    // Found by a single verse in the guide and by the inside of a range in the sermon, although
    // the sermon's own list shows only verse 16.
    auto eng = MUST(pages_citing_verse(*m_library, {"JHN", 3, 17}, "eng"));
    EXPECT_EQ(hit_names(eng.hits), (std::vector<std::string>{"guide.txt#1", "sermon.txt#1"}));
    EXPECT_FALSE(eng.message);

    // An unknown numbering does not stop the search: the verse is looked up as given, and the
    // message tells the reader so.
    auto unknown = MUST(pages_citing_verse(*m_library, {"JHN", 3, 18}, "no-such-scheme"));
    EXPECT_EQ(unknown.message, numbering_not_known_text);
    EXPECT_EQ(hit_names(unknown.hits), (std::vector<std::string>{"sermon.txt#1"}));

    // Psalm 51:1 of the Hebrew numbering is the heading, printed as verse 51:1 in English
    // Bibles only through the mapping: the lookup goes through "eng".
    auto mapped = MUST(pages_citing_verse(*m_library, {"PSA", 51, 3}, "org"));
    EXPECT_FALSE(mapped.message);
    // Hebrew verse 3 is English verse 1, because the heading takes two verses there. The page
    // cites it twice, in two spellings, and is listed once.
    EXPECT_EQ(hit_names(mapped.hits), (std::vector<std::string>{"other.txt#1"}));

    // A verse number beyond the chapter gives no hits and no message, since the numbering itself
    // is known.
    auto missing = MUST(pages_citing_verse(*m_library, {"JHN", 3, 99}, "org"));
    EXPECT_TRUE(missing.hits.empty());
    EXPECT_FALSE(missing.message);
}

TEST_F(PageSearch, DrawsPdfPagesOnly) {
    EXPECT_EQ(render_page_image(*m_library, (m_source / "sermon.txt").string(), 1, m_launch)
                  .error()
                  .render(),
              "This document has a text view");
    if (!fs::exists(hebrew_lexicon))
        SKIP_OUTSIDE_CI("bibledit-data is not installed");
    // The capital extension checks that the file type is recognized in either case. The file
    // arrives after the pass in `SetUp`, so a second pass has to index it before a page can be
    // drawn.
    fs::copy_file(hebrew_lexicon, m_source / "lexicon.PDF");
    ASSERT_TRUE(check_library_folders(*m_library, m_launch));
    auto const picture =
        render_page_image(*m_library, (m_source / "lexicon.PDF").string(), 2, m_launch);
    ASSERT_TRUE(picture) << picture.error().render();
    EXPECT_TRUE(picture->starts_with("data:image/png;base64,iVBORw0KGgo"));

    auto const languages = MUST(list_ocr_languages(*m_library, m_launch));
    ASSERT_FALSE(languages.empty());
    EXPECT_EQ(languages[0], "eng");
}

}  // namespace
}  // namespace tamsel
