/*
 * Gives import tests a temporary folder and helpers that fill it with raw files or SQLite
 * databases, then run the import entry on a path. SetUp must have made the folder before a helper
 * writes, and TearDown deletes it with its contents.
 */
#include "tests/engine/import/import_fixture.h"

#include <sqlite3.h>

#include <fstream>
#include <random>

#include "engine/import/import_source.h"

namespace tamsel::testing {

void ImportTest::SetUp() {
    std::random_device random;
    // The random number keeps test processes that run at once out of each other's folders.
    m_root = fs::temp_directory_path() / ("tamsel-import-test-" + std::to_string(random()));
    fs::create_directories(m_root);
}

void ImportTest::TearDown() {
    std::error_code ignored;
    // With an error code the removal does not throw.
    fs::remove_all(m_root, ignored);
}

fs::path ImportTest::write(std::string const& relative, std::string_view bytes) const {
    auto const path = m_root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

fs::path ImportTest::database(std::string const& relative, std::string const& sql) const {
    auto const path = m_root / relative;
    fs::create_directories(path.parent_path());
    // An old file would keep its tables, and CREATE TABLE would fail.
    fs::remove(path);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // sqlite3_free accepts the null pointer left after success.
    sqlite3_free(error);
    sqlite3_close(db);
    return path;
}

std::pair<ModuleContent, std::string> ImportTest::imported(fs::path const& path, std::string id,
                                                           bool as_bible) {
    auto content = import::read_import_source(path, std::move(id), as_bible);
    if (!content)
        return {prepared_content(), content.error().render()};
    return {std::move(*content), ""};
}

ModuleContent prepared_content(std::string id) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create(id, "bible", id);
    content.metadata.source = id;
    content.metadata.versification = "source:" + id;
    return content;
}

}  // namespace tamsel::testing
