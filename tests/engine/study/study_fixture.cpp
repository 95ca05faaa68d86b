/*
 * Gives each study test its own temporary folder and a catalogue over it and the built-in books,
 * and builds small Bibles in memory. A test makes content, passes it to write(), and uses the
 * returned key from then on.
 */
#include "study_fixture.h"

#include <random>

#include "engine/library/module_writer.h"

namespace tamsel::testing {

fs::path StudyTest::builtin_folder() {
    return fs::path(TAMSEL_BINARY_DIR) / "app" / "built-in-books";
}

// Skips, rather than fails, when the books are not built. The skip returns at once, leaving m_root
// empty and m_modules null, and TearDown still runs.
void StudyTest::SetUp() {
    if (!fs::exists(builtin_folder() / "bibles" / "kjv.bible"))
        GTEST_SKIP() << "the built-in books are not built (" << builtin_folder() << ")";
    // A random name keeps test processes that run side by side out of each other's folders.
    std::random_device random;
    m_root = fs::temp_directory_path() / ("tamsel-study-" + std::to_string(random()));
    fs::create_directories(m_root / "modules");
    // Only named here, not created.
    m_study_folder = m_root / "cache" / "study";
    m_modules = std::make_unique<Modules>(std::vector<fs::path>{m_root / "modules"},
                                          builtin_folder(), std::vector<std::string>{});
    m_modules->rescan();
}

void StudyTest::TearDown() {
    // The catalogue goes before the folder whose modules it lists.
    m_modules.reset();
    // With an error code, a failed removal does not throw out of TearDown.
    std::error_code error;
    if (!m_root.empty())
        fs::remove_all(m_root, error);
}

std::string StudyTest::write(ModuleContent const& content) {
    auto path = write_module(m_root / "modules", content);
    // The failure is recorded but the test runs on, with an empty key returned.
    EXPECT_TRUE(path) << (path ? "" : path.error().render());
    m_modules->rescan();
    return path ? path->string() : std::string();
}

ChapterVerse verse(std::string book, std::uint32_t chapter, std::uint32_t number,
                   std::string markup, std::uint32_t end_verse) {
    ChapterVerse row;
    row.reference = VerseRef(std::move(book), chapter, number);
    // Zero stands for a single verse: number 15 with end 16 covers two verses, with 0 just verse
    // 15.
    row.end_verse = end_verse ? end_verse : number;
    row.markup = std::move(markup);
    return row;
}

ModuleContent numbered_bible(std::string id, std::string versification, std::string book,
                             std::vector<std::pair<std::uint32_t, std::uint32_t>> chapters) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create(id, "bible", id + " Bible");
    content.metadata.versification = std::move(versification);
    content.add_book(book, book);
    for (auto [chapter, last] : chapters)
        for (std::uint32_t number = 1; number <= last; ++number)
            content.verses.push_back(
                verse(book, chapter, number,
                      id + " " + std::to_string(chapter) + ":" + std::to_string(number)));
    return content;
}

}  // namespace tamsel::testing
