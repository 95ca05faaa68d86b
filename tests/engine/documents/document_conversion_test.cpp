/*
 * Runs convert_draft against a real library and module folder under a temporary root. The fixture
 * inserts page rows for two documents, then each test passes a module description and draft
 * entries through convert. Refusals are compared by their exact message and must leave no file
 * behind, while successes are checked through the returned path and the catalogue snapshot, and
 * for a Bible also by reading a chapter back. The library and m_modules share one root, so what
 * the conversion writes is what the catalogue lists.
 */
#include "engine/documents/document_conversion.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/library/module_operations.h"
#include "engine/library/modules.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// The rows inserted in SetUp must carry the same two paths, because a conversion from a path
// without page rows fails with "Document is no longer indexed".
constexpr char const* typed_document = "/docs/genesis.txt";
constexpr char const* scanned_document = "/docs/scan.pdf";

class DocumentConversion : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(m_root);
        m_library.emplace(MUST(open_library(m_root)));
        // The last column marks a page read by text recognition. Only page 2 of scan.pdf has it,
        // which is enough to make the whole module machine_read.
        MUST(m_library->connection.execute(
            "INSERT INTO pages VALUES('/docs/genesis.txt',1,'Genesis 1:1 In the beginning',0),"
            "('/docs/scan.pdf',1,'John 3:16 For God',0),('/docs/scan.pdf',2,'so loved',1);"));
    }
    // Closes the library before deleting its folder, so the open database does not outlive its
    // files.
    void TearDown() override {
        m_library.reset();
        fs::remove_all(m_root);
    }

    Result<std::string> convert(DraftModule const& module, std::vector<Draft> const& entries,
                                std::string_view path = typed_document) {
        return convert_draft(*m_library, path, module, entries, m_modules);
    }

    // Counts what lies below the kind folders: all entries in the tree minus the direct children
    // of modules. One Bible in modules/bibles gives 2 - 1 = 1. A missing folder is answered with 0
    // first, since iterating over it would throw.
    std::size_t written_files() const {
        auto const folder = m_root / "modules";
        if (!fs::exists(folder))
            return 0;
        return static_cast<std::size_t>(
            std::distance(fs::recursive_directory_iterator(folder), {}) -
            std::distance(fs::directory_iterator(folder), {}));
    }

    // The process id and test name keep tests that run at the same time out of each other's
    // folders.
    fs::path const m_root = fs::temp_directory_path() /
                            ("tamsel-conversion-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::optional<Library> m_library;
    // Initialised from m_root, so it must stay declared after it.
    Guarded<Modules> m_modules{Modules({m_root / "modules"}, std::nullopt, {})};
};

// Builds an entry on page 1 that is not doubtful, so that the check for doubtful entries lets it
// through to the later ones.
Draft sure(std::string reference, std::string html = "<p>Text</p>") {
    return {1, std::move(reference), std::move(html), false};
}

// Several cases break more than one rule at once, which fixes the order of the checks and not only
// their messages.
TEST_F(DocumentConversion, RefusesWithTheFirstFailedCheck) {
    DraftModule const bible{"bible", "Genesis", "eng"};
    std::vector<Draft> const one{sure("GEN 1:1")};
    std::vector<Draft> const too_many(draft_entry_limit + 1, sure("GEN 1:1"));
    std::vector<Draft> const most(draft_entry_limit, sure("GEN 1:1"));
    // The reference counts towards the limit together with the text. "GEN 1:1" is 7 bytes, so this
    // filler reaches draft_byte_limit exactly and one more letter passes it.
    std::string const filler(draft_byte_limit - 7, 'a');
    struct Case {
        char const* name;
        DraftModule module;
        std::vector<Draft> entries;
        std::string message;
        char const* path = typed_document;
    };
    // Kind "Bible" with numbering "lxx" is wrong twice and must report the kind. The cases at a
    // limit name a missing document, so the complaint about the document proves that the limit
    // check let them through. The one with the most entries repeats a single verse, which also
    // shows that duplicates are looked for after the document.
    Case const cases[] = {
        {"kind before numbering", {"Bible", "Genesis", "lxx"}, one, "Choose Bible or commentary"},
        {"numbering", {"commentary", "Genesis", "lxx"}, one, "Choose verse numbering"},
        {"no entries", bible, {}, "No entries to save", "/docs/missing.txt"},
        {"too many entries", bible, too_many, draft_too_many_entries_text},
        {"the most entries pass", bible, most, "Document is no longer indexed",
         "/docs/missing.txt"},
        {"too much text", bible, {sure("GEN 1:1", filler + "a")}, draft_too_much_text},
        {"the most text passes",
         bible,
         {sure("GEN 1:1", filler)},
         "Document is no longer indexed",
         "/docs/missing.txt"},
        {"doubtful before the reference",
         bible,
         {sure("GEN 1:1"), {1, "", "<p>x</p>", true}},
         "Review and confirm every doubtful entry before saving"},
        {"empty reference", bible, {sure("")}, "Invalid scripture reference: "},
        {"unknown book", bible, {sure("Hezekiah 1:1")}, "Unknown book: Hezekiah"},
        {"no verse", bible, {sure("GEN 1")}, "Each entry needs a verse number"},
        {"verse 0", bible, {sure("GEN 1:0")}, "Verse number must be positive"},
        {"chapter outside the numbering",
         bible,
         {sure("GEN 51:1")},
         "Reference does not exist in the chosen numbering: GEN 51:1"},
        {"end verse outside the numbering",
         {"commentary", "Notes", "eng"},
         {sure("Gen 1:30-32")},
         "Reference does not exist in the chosen numbering: Gen 1:30-32"},
        {"a range in a Bible",
         bible,
         {sure("JHN 3:16-18")},
         "Bible entries must have one verse each; split ranges before saving"},
        {"the same first verse twice",
         {"commentary", "Notes", "eng"},
         {sure("JHN 3:16"), sure("John 3:16-18")},
         "Duplicate verse reference John 3:16-18; merge or correct the entries"},
        {"only tags and spaces",
         bible,
         {sure("GEN 1:1", "<p> </p><b>&nbsp;</b><hr>")},
         "Each entry needs text"},
        {"the writer's own checks", {"bible", " ", "eng"}, one, "Module title is required"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const converted = convert(c.module, c.entries, c.path);
        ASSERT_FALSE(converted);
        EXPECT_EQ(converted.error().render(), c.message);
    }
    // The cases share one fixture, so a single count after the loop catches a file left behind by
    // any of them.
    EXPECT_EQ(written_files(), 0u);
}

TEST_F(DocumentConversion, WritesABibleAndListsIt) {
    // TOB 99:1 is accepted although GEN 51:1 is refused in the same numbering, so a book that the
    // numbering does not cover passes unchecked.
    auto const path = convert({"bible", "Genesis of mine", "eng"},
                              {sure("GEN 1:1", "<p>In the <b>beginning</b></p>"),
                               sure("Gen 1:2", "<p>And the earth</p><p>was</p>"),
                               sure("TOB 99:1", "<p>Outside every numbering</p>")});
    ASSERT_TRUE(path) << path.error().render();
    // The pattern is a random UUID: the fixed 4 is its version and [89ab] its variant.
    EXPECT_TRUE(std::regex_match(
        fs::path(*path).filename().string(),
        std::regex("library-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"
                   "\\.bible")));
    EXPECT_EQ(fs::path(*path).parent_path(), m_root / "modules" / "bibles");

    auto const catalog = m_modules.with_lock([](Modules& modules) { return modules.snapshot(); });
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->modules.size(), 1u);
    auto const& listed = catalog->modules.front();
    // The returned path doubles as the catalogue key, which is why it can be handed straight to
    // read_chapter below.
    EXPECT_EQ(listed.key, *path);
    EXPECT_EQ(listed.metadata.kind, "bible");
    EXPECT_EQ(listed.metadata.title, "Genesis of mine");
    EXPECT_EQ(listed.metadata.versification, "eng");
    EXPECT_EQ(listed.metadata.source, typed_document);
    EXPECT_FALSE(listed.metadata.machine_read);
    ASSERT_EQ(listed.books.size(), 2u);
    EXPECT_EQ(listed.books[0].code, "GEN");
    EXPECT_EQ(listed.books[0].name, "Genesis");
    EXPECT_EQ(listed.books[1].code, "TOB");

    auto const verses = read_chapter(m_modules, *path, "GEN", 1);
    ASSERT_TRUE(verses) << verses.error().render();
    ASSERT_EQ(verses->size(), 2u);
    EXPECT_EQ((*verses)[0].reference, VerseRef("GEN", 1, 1));
    EXPECT_EQ((*verses)[0].end_verse, 1u);
    EXPECT_TRUE((*verses)[0].paragraph);
    EXPECT_EQ((*verses)[0].markup, "<p>In the <b>beginning</b></p>");
    EXPECT_EQ((*verses)[1].markup, "<p>And the earth</p><p>was</p>");

    // Each conversion makes a module of its own.
    auto const again = convert({"bible", "Genesis of mine", "eng"}, {sure("GEN 1:1")});
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *path);
}

TEST_F(DocumentConversion, WritesACommentaryOfRangesFromAScannedDocument) {
    // The range ends at verse 18 and the next entry starts at 19, so no first verse repeats. A
    // commentary may hold the range that a Bible refuses.
    auto const path = convert({"commentary", "Sermon notes", "org"},
                              {sure("JHN 3:16-18", "<p>For God so loved</p>"), sure("JHN 3:19")},
                              scanned_document);
    ASSERT_TRUE(path) << path.error().render();
    EXPECT_EQ(fs::path(*path).parent_path(), m_root / "modules" / "commentaries");
    auto const catalog = m_modules.with_lock([](Modules& modules) { return modules.snapshot(); });
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->modules.size(), 1u);
    EXPECT_EQ(catalog->modules.front().metadata.kind, "commentary");
    EXPECT_EQ(catalog->modules.front().metadata.versification, "org");
    EXPECT_TRUE(catalog->modules.front().metadata.machine_read);
}

TEST_F(DocumentConversion, KeepsTheWrittenModuleWhenTheCatalogueIsUnavailable) {
    // An exception thrown under the lock leaves the guarded catalogue unavailable to later
    // callers.
    try {
        (void)m_modules.with_lock([](Modules&) -> int { throw 1; });
    } catch (int) {
    }
    auto const converted = convert({"bible", "Genesis", "eng"}, {sure("GEN 1:1")});
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().render(), "Module catalog is unavailable");
    // The catalogue is reached only after the file is written, so this error does not mean that
    // nothing was saved: the module stays on disk.
    EXPECT_EQ(written_files(), 1u);
}

}  // namespace
}  // namespace tamsel
