/*
 * Runs the list of built-in books against a real library in a temporary folder. record() writes
 * books.json and passes its folder to record_builtin_books, after which the tests look at the
 * tables through SQL or through list_builtins and set_builtin_visible. The id is what identifies a
 * book from one list to the next, while its path may change. Each test opens a fresh library, but
 * the lists within one test build on each other.
 */
#include "engine/documents/builtin_documents.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

namespace fs = std::filesystem;

class BuiltinDocuments : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep tests that run side by side out of each other's
        // folders.
        m_root = fs::temp_directory_path() /
                 ("tamsel-builtins-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a broken-off run with the same process id may have left behind.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "documents");
        m_library.emplace(MUST(open_library(m_root / "data")));
    }
    void TearDown() override {
        // The library is closed before its files are deleted from under it.
        m_library.reset();
        fs::remove_all(m_root);
    }
    Result<void> record(std::string const& list) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the list is read back.
        std::ofstream(m_root / "documents" / "books.json") << list;
        return record_builtin_books(*m_library, m_root / "documents");
    }
    // Gives the first column of the first row, so the query has to return a row, as count(*) does
    // even for an empty table.
    std::int64_t count(std::string const& sql) {
        auto statement = MUST(m_library->connection.prepare(sql));
        MUST(statement.step());
        return MUST(statement.int64(0));
    }

    fs::path m_root;
    std::optional<Library> m_library;
};

TEST_F(BuiltinDocuments, RefusesAFaultyListWhole) {
    struct Case {
        char const *list, *message;
    };
    // The first case puts a good book ahead of the bad one, and the repeated path fails only when
    // the second row is inserted. In both, a count of zero shows that the good book was not kept.
    Case const cases[] = {
        {R"([{"file":"a.txt","id":"a"},{"file":"sub/b.txt","id":"b"}])", invalid_builtin_path_text},
        {R"([{"file":"..","id":"a"}])", invalid_builtin_path_text},
        {R"([{"file":"","id":"a"}])", invalid_builtin_path_text},
        {R"([{"file":"a.txt"}])", builtin_identifier_missing_text},
        {R"([{"file":"a.txt","id":7}])", builtin_identifier_missing_text},
        {R"(["a.txt"])", builtin_file_missing_text},
        {R"([{"id":"a"}])", builtin_file_missing_text},
        {R"([{"file":"a.txt","id":"a"},{"file":"a.txt","id":"b"}])",
         "UNIQUE constraint failed: builtins.path"},
        {R"({"file":"a.txt"})", "invalid type: map, expected a sequence"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.list);
        auto const result = record(c.list);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), c.message);
        // The cases share one library, so each must leave the table empty for the next one's count
        // to mean anything.
        EXPECT_EQ(count("SELECT count(*) FROM builtins"), 0);
    }
}

TEST_F(BuiltinDocuments, KeepsHiddenChoicesAndMovesRenamedFiles) {
    // No list changes nothing; an empty one installs nothing.
    EXPECT_TRUE(record_builtin_books(*m_library, m_root / "nowhere"));
    EXPECT_TRUE(record("[]"));
    ASSERT_TRUE(record(R"([{"id":"b","file":"b.txt","title":"B","licence":"Public Domain"},
                           {"id":"a","file":"a.txt"}])"));
    auto const a_path = (m_root / "documents" / "a.txt").string();
    // Hiding a hidden book again is no error and returns the same path.
    EXPECT_EQ(MUST(set_builtin_visible(*m_library, "a", false)), a_path);
    EXPECT_EQ(MUST(set_builtin_visible(*m_library, "a", false)), a_path);
    EXPECT_EQ(set_builtin_visible(*m_library, "zzz", true).error().render(), unknown_builtin_text);

    // Rows the pass stored for a's old file.
    for (auto table : {"documents VALUES(?1,'s','Ready')", "pages VALUES(?1,1,'t',0)",
                       "mentions VALUES(?1,1,'GEN',1,1,1)"}) {
        // The three tables take the file's path as their first value, so one binding serves them
        // all.
        auto insert = MUST(m_library->connection.prepare(std::string("INSERT INTO ") + table));
        MUST(insert.bind_text(1, a_path));
        MUST(insert.run());
    }
    // Book a keeps its id but gets a new file, so what was stored under the old path has to go
    // from all three tables.
    ASSERT_TRUE(record(R"([{"id":"a","file":"a2.txt"},{"id":"b","file":"b.txt","title":"B"}])"));
    EXPECT_EQ(count("SELECT count(*) FROM documents"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM pages"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM mentions"), 0);

    auto const listed = MUST(list_builtins(*m_library));
    ASSERT_EQ(listed.size(), 2u);
    // The book is still hidden under its new file, since that choice belongs to the id. A title or
    // licence the list does not give is left out of the entry rather than written as empty.
    EXPECT_EQ(listed[0].dump(), R"({"file":"a2.txt","hidden":true,"id":"a","path":")" +
                                    (m_root / "documents" / "a2.txt").string() + "\"}");
    EXPECT_EQ(listed[1]["title"], "B");
    EXPECT_EQ(listed[1]["hidden"], false);
}

}  // namespace
}  // namespace tamsel
