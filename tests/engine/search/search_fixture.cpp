/*
 * Gives each search test its own randomly named temp folder, plus small builders for test data.
 * SetUp fixes the paths the other methods read, so a derived fixture that overrides it must call
 * it first.
 */
#include "search_fixture.h"

#include <algorithm>
#include <random>

#include "engine/library/module_writer.h"

namespace tamsel::testing {

void SearchTest::SetUp() {
    std::random_device random;
    m_root = fs::temp_directory_path() / ("tamsel-search-" + std::to_string(random()));
    fs::create_directories(m_root);
    // Only named, not created: index_folder_names lists a folder that does not exist as empty
    // instead of throwing.
    m_index_folder = m_root / "cache" / "search";
}

void SearchTest::TearDown() {
    // The error code keeps a failed removal from throwing out of the teardown.
    std::error_code error;
    fs::remove_all(m_root, error);
}

std::string SearchTest::write(ModuleContent const& content) {
    auto path = write_module(m_root / "modules", content);
    EXPECT_TRUE(path) << (path ? "" : path.error().render());
    return path ? path->string() : std::string();
}

std::vector<std::string> SearchTest::index_folder_names() const {
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(m_index_folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ChapterVerse verse(std::string book, std::uint32_t chapter, std::uint32_t number,
                   std::string markup, std::string part) {
    ChapterVerse row;
    row.reference = VerseRef(std::move(book), chapter, number, std::move(part));
    // A single verse, so the range ends where it starts.
    row.end_verse = number;
    row.markup = std::move(markup);
    return row;
}

fs::path builtin_kjv() {
    return fs::path(TAMSEL_BINARY_DIR) / "app" / "built-in-books" / "bibles" / "kjv.bible";
}

}  // namespace tamsel::testing
