#include "engine/documents/library_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

namespace tamsel {
namespace {

namespace fs = std::filesystem;

class LibraryDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("library-db-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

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

TEST_F(LibraryDatabase, CreatesTheFolderAndKeepsRowsAcrossOpens) {
    auto const folder = m_root / "a" / "b";
    {
        auto library = open_library(folder);
        ASSERT_TRUE(library) << library.error().render();
        EXPECT_EQ(pragma(*library, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(pragma_number(*library, "PRAGMA synchronous"), 2);  // FULL
        EXPECT_EQ(pragma_number(*library, "PRAGMA busy_timeout"), 5000);
        EXPECT_EQ(library->folder, folder);
        ASSERT_TRUE(
            library->connection.execute("INSERT INTO documents VALUES('/d/one.pdf','1:2','Ready');"
                                        "INSERT INTO pages VALUES('/d/one.pdf',1,'text',0);"));
    }
    EXPECT_TRUE(fs::exists(folder / "library.sqlite"));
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
    auto second = library->connection.execute("INSERT INTO settings VALUES(2,'{}')");
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().render().find("CHECK constraint failed"), std::string::npos);
}

TEST_F(LibraryDatabase, ListsInPathOrderWithoutHiddenBuiltInsAndDeletesOneDocument) {
    auto library = open_library(m_root);
    ASSERT_TRUE(library);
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

    ASSERT_TRUE(delete_document_rows(library->connection, "/nothing/here"));
    ASSERT_TRUE(delete_document_rows(library->connection, "/res/shown.pdf"));
    for (char const* table : {"documents", "pages", "words", "mentions"}) {
        auto count = library->connection.prepare(std::string("SELECT count(*) FROM ") + table +
                                                 " WHERE path='/res/shown.pdf'");
        ASSERT_TRUE(count && count->step().value_or(false));
        EXPECT_EQ(count->int64(0).value_or(-1), 0) << table;
    }
    EXPECT_EQ(pragma_number(*library, "SELECT count(*) FROM vocabulary"), 1);
    EXPECT_EQ(pragma_number(*library, "SELECT count(*) FROM builtins"), 2);
}

TEST_F(LibraryDatabase, FailedChangeLeavesNothing) {
    auto library = open_library(m_root);
    ASSERT_TRUE(library);
    auto changed = in_transaction(library->connection, [&]() -> Result<void> {
        TRY(library->connection.execute("INSERT INTO documents VALUES('/x','s','Ready')"));
        return library->connection.execute("INSERT INTO settings VALUES(7,'{}')");
    });
    ASSERT_FALSE(changed);
    EXPECT_EQ(pragma_number(*library, "SELECT count(*) FROM documents"), 0);
}

}  // namespace
}  // namespace tamsel
