/*
 * Exercises the library's SQLite store through real files: opening it, listing documents with
 * their page counts, deleting one document and undoing a failed transaction. Tests write raw SQL
 * through `library.connection` to reach states directly, then read back through `list_documents`
 * or plain queries. The page-count tests compare two answers, the list and a fresh count over
 * pages, so a stored count that drifts from the rows shows up. Two tests close and reopen the same
 * folder, because persistence and the recount only show across `open_library` calls.
 */
#include "engine/documents/library_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace tamsel {
namespace {

namespace fs = std::filesystem;

class LibraryDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's folder.
        m_root = fs::temp_directory_path() /
                 ("library-db-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that crashed may have left a folder under the same process id. Nothing is created
        // here: a test relies on `open_library` for the folder or makes it itself.
        fs::remove_all(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Gives the first column of the first row as text. A column that cannot be read becomes "?",
    // which equals none of the expected values, so the caller's comparison fails too.
    static std::string pragma(Library& library, char const* sql) {
        auto statement = library.connection.prepare(sql);
        EXPECT_TRUE(statement && statement->step().value_or(false));
        return statement->text(0).value_or("?");
    }
    static std::int64_t pragma_number(Library& library, char const* sql) {
        auto statement = library.connection.prepare(sql);
        EXPECT_TRUE(statement && statement->step().value_or(false));
        return statement->int64(0).value_or(-1);
    }

    fs::path m_root;
};

// The documents with their page counts as the library lists them, counted row by row from
// pages: what `list_documents` must answer, by whatever way it gets the counts.
std::vector<std::tuple<std::string, std::string, std::uint32_t>> counted_from_pages(
    Library& library) {
    // The count is a subquery for each document instead of a join, so a document without pages
    // stays in the result with 0. The order by path matters as well, since the rows are compared
    // position by position.
    auto statement = MUST(library.connection.prepare(
        "SELECT d.path,d.status,(SELECT count(*) FROM pages p WHERE p.path=d.path) FROM "
        "documents d WHERE d.path NOT IN (SELECT path FROM builtins WHERE hidden=1) ORDER BY "
        "d.path"));
    std::vector<std::tuple<std::string, std::string, std::uint32_t>> rows;
    while (MUST(statement.step()))
        rows.emplace_back(MUST(statement.text(0)), MUST(statement.text(1)), MUST(statement.u32(2)));
    return rows;
}

// Brings the library's own answer into the same tuples as `counted_from_pages`, so one comparison
// covers order, status and count.
std::vector<std::tuple<std::string, std::string, std::uint32_t>> listed(Library& library) {
    std::vector<std::tuple<std::string, std::string, std::uint32_t>> rows;
    for (auto const& entry : MUST(list_documents(library)))
        rows.emplace_back(entry.path, entry.status, entry.pages);
    return rows;
}

TEST_F(LibraryDatabase, CreatesTheFolderAndKeepsRowsAcrossOpens) {
    // Neither "a" nor "b" exists yet, so opening has to create the whole chain of folders, not
    // just the last one.
    auto const folder = m_root / "a" / "b";
    {
        auto library = open_library(folder);
        ASSERT_TRUE(library) << library.error().render();
        // The journal mode is kept in the database file, but synchronous and busy_timeout belong
        // to the connection and have to be set at each open. The timeout is in milliseconds.
        EXPECT_EQ(pragma(*library, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(pragma_number(*library, "PRAGMA synchronous"), 2);  // FULL
        EXPECT_EQ(pragma_number(*library, "PRAGMA busy_timeout"), 5000);
        EXPECT_EQ(library->folder, folder);
        ASSERT_TRUE(
            library->connection.execute("INSERT INTO documents VALUES('/d/one.pdf','1:2','Ready');"
                                        "INSERT INTO pages VALUES('/d/one.pdf',1,'text',0);"));
    }
    EXPECT_TRUE(fs::exists(folder / "library.sqlite"));
    // The first library went out of scope with the block above, so what is listed here was read
    // back from the file.
    auto again = open_library(folder);
    ASSERT_TRUE(again);
    auto entries = list_documents(*again);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].path, "/d/one.pdf");
    EXPECT_EQ((*entries)[0].status, "Ready");
    EXPECT_EQ((*entries)[0].pages, 1u);
}

TEST_F(LibraryDatabase, SettingsHoldOneRowOnly) {
    auto library = open_library(m_root);
    ASSERT_TRUE(library);
    EXPECT_TRUE(library->connection.execute("INSERT INTO settings VALUES(1,'{}')"));
    // The key 2 is not a duplicate of 1, so only the table's CHECK can refuse it. The message is
    // compared to make sure that this rule failed and not some other one.
    auto second = library->connection.execute("INSERT INTO settings VALUES(2,'{}')");
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().render().find("CHECK constraint failed"), std::string::npos);
}

TEST_F(LibraryDatabase, ListsInPathOrderWithoutHiddenBuiltInsAndDeletesOneDocument) {
    auto library = open_library(m_root);
    ASSERT_TRUE(library);
    // Three documents go in and two must come out: the hidden one has a documents row and is left
    // out only because of its builtins row. The shown one has two pages, one with each value of
    // the last column, and both count. The text file has no pages and must still be listed, with
    // 0.
    ASSERT_TRUE(library->connection.execute(
        "INSERT INTO builtins VALUES('/res/hidden.pdf','hidden',1,'{}');"
        "INSERT INTO builtins VALUES('/res/shown.pdf','shown',0,'{}');"
        "INSERT INTO documents VALUES('/res/shown.pdf','s','Ready');"
        "INSERT INTO documents VALUES('/res/hidden.pdf','s','Ready');"
        "INSERT INTO documents VALUES('/a/empty.txt','s','Could not read: x');"
        "INSERT INTO pages VALUES('/res/shown.pdf',1,'a',0),('/res/shown.pdf',2,'b',1);"
        "INSERT INTO words(path,page,text,machine,folded,exact,strong) "
        "VALUES('/res/shown.pdf',1,'a',0,'x61','x61','');"
        "INSERT INTO vocabulary VALUES('a',0);"
        "INSERT INTO mentions VALUES('/res/shown.pdf',1,'GEN',1,1,1);"));
    auto entries = list_documents(*library);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].path, "/a/empty.txt");
    EXPECT_EQ((*entries)[0].pages, 0u);
    EXPECT_EQ((*entries)[1].path, "/res/shown.pdf");
    EXPECT_EQ((*entries)[1].pages, 2u);

    // Deleting a path that has no rows is a success, so callers need not look first.
    ASSERT_TRUE(delete_document_rows(library->connection, "/nothing/here"));
    ASSERT_TRUE(delete_document_rows(library->connection, "/res/shown.pdf"));
    // Each of these tables held a row for the path before the delete. A table name cannot be bound
    // as a parameter, so it is joined into the SQL from this fixed list.
    for (char const* table : {"documents", "pages", "words", "mentions"}) {
        auto count = library->connection.prepare(std::string("SELECT count(*) FROM ") + table +
                                                 " WHERE path='/res/shown.pdf'");
        ASSERT_TRUE(count && count->step().value_or(false));
        EXPECT_EQ(count->int64(0).value_or(-1), 0) << table;
    }
    // The delete stops at the document's own rows: the vocabulary entry stays although its only
    // word is gone, and so do both builtins rows, the one for the deleted path included.
    EXPECT_EQ(pragma_number(*library, "SELECT count(*) FROM vocabulary"), 1);
    EXPECT_EQ(pragma_number(*library, "SELECT count(*) FROM builtins"), 2);
}

TEST_F(LibraryDatabase, FailedChangeLeavesNothing) {
    auto library = open_library(m_root);
    ASSERT_TRUE(library);
    // The first insert succeeds and the second breaks the one-row rule of settings with key 7. The
    // error has to come out of `in_transaction`, and the document inserted before it has to be
    // gone.
    auto changed = in_transaction(library->connection, [&]() -> Result<void> {
        TRY(library->connection.execute("INSERT INTO documents VALUES('/x','s','Ready')"));
        return library->connection.execute("INSERT INTO settings VALUES(7,'{}')");
    });
    ASSERT_FALSE(changed);
    EXPECT_EQ(pragma_number(*library, "SELECT count(*) FROM documents"), 0);
}

// Each step changes pages the way some writer might; after each the listed counts must equal
// the pages' own rows. Paths that are prefixes of one another, bytes above 0x7f, a blob that
// holds a document's path bytes and pages without a path or without a document are the ways
// a merge by path could go wrong.
TEST_F(LibraryDatabase, ListedPageCountsFollowEveryChangeOfPages) {
    auto library = open_library(m_root);
    ASSERT_TRUE(library);
    struct Step {
        char const* what;
        char const* sql;
    };
    // The steps build on one another. '/a' starts with 3 pages, drops to 2 by the delete and stays
    // at 2 when page 3 becomes 7. '/a b' gets 2 pages with NULL numbers, which the key does not
    // treat as equal, then a third moved from '/a/b'. '/empty' gains the page without a path and
    // then the blob's page, numbers 1 and 9, so the keys do not clash.
    Step const steps[] = {
        {"documents",
         "INSERT INTO documents VALUES('/a','s','Ready'),('/a b','s','Ready'),"
         "('/a/b','s','Ready'),('/\xc3\xa9.pdf','s','Ready'),('/z','s','Ready'),"
         "('/\xef\xbf\xbf','s','Ready'),('/empty','s','Could not read: x');"
         "INSERT INTO builtins VALUES('/z','z',1,'{}');"},
        {"pages",
         "INSERT INTO pages VALUES('/a',1,'',0),('/a',2,'',0),('/a',3,'',1),('/a/b',1,'',0),"
         "('/\xc3\xa9.pdf',1,'',0),('/\xc3\xa9.pdf',2,'',0),('/z',1,'',0),"
         "('/orphan',1,'',0);"},
        {"odd keys",
         "INSERT INTO pages VALUES(NULL,1,'',0),(x'2f61',9,'',0),('/a b',NULL,'',0),"
         "('/a b',NULL,'',0);"},
        {"one page deleted", "DELETE FROM pages WHERE path='/a' AND number=2"},
        {"pages moved", "UPDATE pages SET path='/a b' WHERE path='/a/b'"},
        {"a page given a path", "UPDATE pages SET path='/empty' WHERE path IS NULL"},
        {"a blob moved", "UPDATE pages SET path='/empty' WHERE typeof(path)='blob'"},
        {"a page's number changed", "UPDATE pages SET number=7 WHERE path='/a' AND number=3"},
        {"every page deleted", "DELETE FROM pages"},
    };
    for (auto const& step : steps) {
        ASSERT_TRUE(library->connection.execute(step.sql)) << step.what;
        // Comparing after each step, not once at the end, names the first change that broke the
        // counts.
        EXPECT_EQ(listed(*library), counted_from_pages(*library)) << step.what;
    }
    ASSERT_TRUE(library->connection.execute(
        "INSERT INTO pages VALUES('/a',1,'',0),('/a',2,'',0),('/a b',5,'',0)"));
    // '/a' loses both its pages while '/a b', which begins with the same bytes, must keep its one.
    ASSERT_TRUE(delete_document_rows(library->connection, "/a"));
    EXPECT_EQ(listed(*library), counted_from_pages(*library));
    // A count that reaches zero must leave the table instead of staying as a row with 0.
    EXPECT_EQ(pragma_number(*library, "SELECT count(*) FROM page_counts WHERE pages<=0"), 0);

    // A store that fails part-way takes its counts back with its rows.
    auto failed = in_transaction(library->connection, [&]() -> Result<void> {
        // The same path and number twice: the first insert raises the count to 1, the second fails
        // on the key, and both the row and the count must go back.
        TRY(library->connection.execute("INSERT INTO pages VALUES('/empty',1,'',0)"));
        return library->connection.execute("INSERT INTO pages VALUES('/empty',1,'',0)");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(listed(*library), counted_from_pages(*library));
}

// A file made before the counts existed, or one that lost a part of them, is counted again
// from its pages when it is opened, and kept in step from then on.
TEST_F(LibraryDatabase, OlderFilesAreCountedOnOpen) {
    fs::create_directories(m_root);
    {
        auto older = MUST(sqlite::Database::open(m_root / "library.sqlite",
                                                 sqlite::Database::Access::CreateWritable));
        // Only two tables exist here, so the open that follows must add the others, builtins among
        // them, which the count query reads.
        ASSERT_TRUE(older.execute(
            "CREATE TABLE documents(path TEXT PRIMARY KEY, stamp TEXT NOT NULL, status TEXT NOT "
            "NULL);"
            "CREATE TABLE pages(path TEXT, number INTEGER, text TEXT, machine INTEGER, PRIMARY "
            "KEY(path,number));"
            "INSERT INTO documents VALUES('/one','s','Ready'),('/two','s','Ready');"
            "INSERT INTO pages VALUES('/one',1,'',0),('/one',2,'',0),('/two',1,'',0);"));
    }
    {
        auto library = open_library(m_root);
        ASSERT_TRUE(library) << library.error().render();
        EXPECT_EQ(listed(*library),
                  (std::vector<std::tuple<std::string, std::string, std::uint32_t>>{
                      {"/one", "Ready", 2}, {"/two", "Ready", 1}}));
        // Lost while no program of ours had the file open: the delete goes uncounted.
        ASSERT_TRUE(
            library->connection.execute("DROP TRIGGER page_counts_delete;"
                                        "DELETE FROM pages WHERE path='/two'"));
    }
    // '/two' was still counted as 1 when its page was deleted without the trigger. This open must
    // notice the difference and bring it to 0.
    auto library = open_library(m_root);
    ASSERT_TRUE(library);
    EXPECT_EQ(listed(*library), counted_from_pages(*library));
    // The recount alone is not enough. This delete takes '/one' from 2 to 1 and is followed only
    // if the dropped trigger was made again.
    ASSERT_TRUE(library->connection.execute("DELETE FROM pages WHERE path='/one' AND number=1"));
    EXPECT_EQ(listed(*library), counted_from_pages(*library));
    EXPECT_EQ(pragma_number(*library,
                            "SELECT count(*) FROM sqlite_master WHERE name LIKE 'page_counts%'"),
              4);
}

}  // namespace
}  // namespace tamsel
