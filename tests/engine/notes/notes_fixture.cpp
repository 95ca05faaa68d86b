/*
 * Gives each notes test an empty folder and ways to look at the database file from outside the
 * store. A store from open_store asks this object for the time, so setting m_now moves its clock
 * at once. The SQL helpers open a new connection for each call and therefore see what has been
 * committed to the file.
 */
#include "tests/engine/notes/notes_fixture.h"

#include <unistd.h>

#include "engine/library/sqlite.h"

namespace tamsel::notes::testing {

void NotesTest::SetUp() {
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test programs running side by side apart, and the test's name separates
    // the tests within one.
    m_root = fs::temp_directory_path() / ("tamsel-notes-" + std::to_string(::getpid()) + "-" +
                                          info->test_suite_name() + "-" + info->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root);
}

void NotesTest::TearDown() {
    fs::remove_all(m_root);
}

NotesStore NotesTest::open_store() {
    // The clock captures this fixture, so the store must not outlive the test.
    auto store = NotesStore::open(data_folder(), [this] { return m_now; });
    if (!store)
        ADD_FAILURE() << store.error().render();
    return std::move(store).value();
}

Item NotesTest::study_note(std::string title) {
    auto item = Item::new_item("study");
    item.title = std::move(title);
    item.passage = VerseRef("PSA", 23, 1);
    item.html = "<p>The Lord is my shepherd</p>";
    return item;
}

void NotesTest::run_sql(fs::path const& file, std::string_view sql) {
    auto db = MUST(sqlite::Database::open(file, sqlite::Database::Access::CreateWritable));
    MUST(db.execute(sql));
}

std::int64_t NotesTest::query_number(fs::path const& file, std::string_view sql) {
    auto db = MUST(sqlite::Database::open(file, sqlite::Database::Access::CreateWritable));
    auto statement = MUST(db.prepare(sql));
    EXPECT_TRUE(MUST(statement.step())) << sql;
    return MUST(statement.int64(0));
}

std::string NotesTest::query_text(fs::path const& file, std::string_view sql) {
    auto db = MUST(sqlite::Database::open(file, sqlite::Database::Access::CreateWritable));
    auto statement = MUST(db.prepare(sql));
    EXPECT_TRUE(MUST(statement.step())) << sql;
    return MUST(statement.text(0));
}

}  // namespace tamsel::notes::testing
