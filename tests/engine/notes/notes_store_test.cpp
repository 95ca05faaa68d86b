/*
 * Tests the store on a real database file: creating and migrating it, saving with revision counts,
 * refusing stale or forbidden changes, and listing summaries. A save hands back the item as
 * stored, with its new revision, time and cleaned html, and the next save has to start from that
 * item. Refusals are checked twice, by their message and by reading the stored note again to see
 * that it did not change. Where the layout of the file matters, the tests look at it through
 * connections of their own.
 */
#include "engine/notes/notes_store.h"

#include <fstream>
#include <sstream>

#include "engine/notes/item_checks.h"
#include "tests/engine/notes/notes_fixture.h"

namespace tamsel::notes::testing {
namespace {

// Reads the file as plain bytes, not through SQLite, since opening a connection could itself
// change the file.
std::string file_bytes(fs::path const& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

using NotesStoreTest = NotesTest;

TEST_F(NotesStoreTest, FirstOpenCreatesTheDatabase) {
    auto store = open_store();
    EXPECT_EQ(store.path(), database_path());
    EXPECT_EQ(query_number(database_path(), "PRAGMA user_version"), 2);
    // The journal mode is recorded in the file, so a separate connection can see it.
    EXPECT_EQ(query_text(database_path(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_number(database_path(),
                           "SELECT count(*) FROM pragma_table_info('items') WHERE name IN "
                           "('id','revision','body','summary')"),
              4);
    // Zero rows, but the query would fail if the table did not exist.
    EXPECT_EQ(query_number(database_path(), "SELECT count(*) FROM preferences"), 0);
    // The synchronous setting belongs to a connection and is not stored in the file, so it has to
    // be asked through the store's own.
    auto synchronous = MUST(store.database().prepare("PRAGMA synchronous"));
    ASSERT_TRUE(MUST(synchronous.step()));
    EXPECT_EQ(MUST(synchronous.int64(0)), 2);  // FULL
}

TEST_F(NotesStoreTest, OpeningMigratesTheOlderLayout) {
    fs::create_directories(database_path().parent_path());
    // The document has a type but no content, and the revision is 3 here and in the row. The body
    // must come through the migration byte for byte.
    auto const body =
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"topic","title":"Old","folder":"",)"
        R"("scheme":"eng","passage":null,"document":{"type":"doc"},"html":"<p>old</p>",)"
        R"("color":"#ffe08a","label":"","changed":5,"revision":3,"deleted":false})";
    run_sql(database_path(),
            "CREATE TABLE items(id TEXT PRIMARY KEY, revision INTEGER NOT NULL, body TEXT NOT "
            "NULL); CREATE TABLE preferences(key TEXT PRIMARY KEY,value TEXT NOT NULL); "
            "PRAGMA user_version=1; INSERT INTO items VALUES('0f8fad5b-d9cb-469f-a165-"
            "70867728950e',3,'" +
                std::string(body) + "')");

    auto store = open_store();
    EXPECT_EQ(query_number(database_path(), "PRAGMA user_version"), 2);
    EXPECT_EQ(query_text(database_path(), "SELECT body FROM items"), body);
    auto listed = MUST(store.list_summaries());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, "Old");
    // The old table had no summaries, so this one was derived during the opening. The html is
    // absent from it but still present in the full body read below.
    EXPECT_EQ(listed[0].html, "");
    EXPECT_EQ(listed[0].revision, 3u);
    // And the migrated note saves on from its stored revision.
    auto full = MUST(read_note_body(store, listed[0].id));
    EXPECT_EQ(full.html, "<p>old</p>");
    EXPECT_EQ(MUST(store.save_item(full)).revision, 4u);
}

TEST_F(NotesStoreTest, ANewerDatabaseIsRefusedAndLeftAsItWas) {
    // A negative version is as unknown as one that is too high, and gets the same refusal.
    for (auto version : {3, -1}) {
        SCOPED_TRACE(version);
        fs::remove_all(data_folder());
        fs::create_directories(database_path().parent_path());
        run_sql(database_path(),
                "CREATE TABLE future(x); PRAGMA user_version=" + std::to_string(version));
        auto const before = file_bytes(database_path());
        auto store = NotesStore::open(data_folder());
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().render(), newer_program_text);
        EXPECT_EQ(file_bytes(database_path()), before);
        // Switching to write-ahead logging would touch the file, so the version has to be checked
        // before that.
        EXPECT_FALSE(fs::exists(database_path().string() + "-wal"));
    }
}

TEST_F(NotesStoreTest, SavesCountRevisionsAndStampTheTime) {
    auto store = open_store();
    auto note = study_note();
    note.html = "<p>kept<script>x()</script></p>";
    auto saved = MUST(store.save_item(note));
    EXPECT_EQ(saved.revision, 1u);
    EXPECT_EQ(saved.changed, static_cast<std::uint64_t>(m_now));
    EXPECT_EQ(saved.html, "<p>kept</p>");
    EXPECT_EQ(MUST(read_note_body(store, note.id)).to_body(), saved.to_body());
    // The revision is stored in a column as well as in the body, and the two must agree.
    EXPECT_EQ(query_number(database_path(), "SELECT revision FROM items"), 1);

    m_now += 1000;
    saved.title = "Renamed";
    saved.folder = "Psalms";
    // Deleting is an ordinary save with the mark set. It counts as a revision like the new title
    // and folder.
    saved.deleted = true;
    auto again = MUST(store.save_item(saved));
    EXPECT_EQ(again.revision, 2u);
    EXPECT_EQ(again.changed, static_cast<std::uint64_t>(m_now));
    // A deleted note stays stored and listed, and can come back.
    auto listed = MUST(store.list_summaries());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].deleted);
    again.deleted = false;
    EXPECT_FALSE(MUST(store.save_item(again)).deleted);
}

TEST_F(NotesStoreTest, AStaleRevisionIsAConflict) {
    auto store = open_store();
    auto note = study_note();
    auto first_window = MUST(store.save_item(note));
    // Both windows now hold revision 1. The save of the first raises the stored one to 2, which
    // makes the second stale.
    auto second_window = first_window;

    first_window.html = "<p>first</p>";
    MUST(store.save_item(first_window));
    second_window.html = "<p>second</p>";
    struct Case {
        char const* name;
        Item item;
    };
    auto unknown = study_note();
    // Nothing is stored under this fresh id, so a revision of 5 cannot be right, and the note must
    // not be inserted as new. The count of one at the end confirms that.
    unknown.revision = 5;
    Case const cases[] = {
        {"the second window's older revision", second_window},
        {"a new note saved twice", note},
        {"a revision for an id not stored", unknown},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = store.save_item(c.item);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().render(), changed_elsewhere_text);
    }
    EXPECT_EQ(MUST(read_note_body(store, note.id)).html, "<p>first</p>");
    EXPECT_EQ(MUST(store.list_summaries()).size(), 1u);
}

TEST_F(NotesStoreTest, IdentityAndPassageCannotChange) {
    auto store = open_store();
    auto stored = MUST(store.save_item(study_note()));
    struct Case {
        char const* name;
        void (*change)(Item&);
    };
    // Each change starts from the stored item with its current revision, so the refusal cannot
    // come from a stale revision. The passage is compared as a whole: a different part of the same
    // verse is already another passage.
    Case const cases[] = {
        {"kind", [](Item& i) { i.kind = "bookmark"; }},
        {"scheme", [](Item& i) { i.scheme = "org"; }},
        {"verse", [](Item& i) { i.passage->verse = 2; }},
        {"part only", [](Item& i) { i.passage->part = "a"; }},
        {"passage removed", [](Item& i) { i.passage.reset(); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = stored;
        c.change(changed);
        auto saved = store.save_item(changed);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().render(), identity_fixed_text);
    }
    EXPECT_EQ(MUST(read_note_body(store, stored.id)).to_body(), stored.to_body());
}

TEST_F(NotesStoreTest, SixteenMebibytesOfHtmlSaveAndOneByteMoreKeepsTheStoredNote) {
    auto store = open_store();
    auto note = MUST(store.save_item(study_note()));
    auto const stored = note.to_body();

    // The item has the right revision, so its size is the sole reason for the refusal.
    note.html.assign(max_html_bytes + 1, 'a');
    auto refused = store.save_item(note);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(), too_large_text);
    EXPECT_EQ(MUST(read_note_body(store, note.id)).to_body(), stored);

    // One byte less is exactly the limit. The refused attempt used up no revision, so the same
    // item can still be saved.
    note.html.pop_back();
    auto saved = store.save_item(note);
    ASSERT_TRUE(saved) << saved.error().render();
    EXPECT_EQ(MUST(read_note_body(store, note.id)).html.size(), max_html_bytes);
}

TEST_F(NotesStoreTest, AnUnreadableStoredBodyFailsTheSaveAndTheListing) {
    auto store = open_store();
    auto note = MUST(store.save_item(study_note()));
    // Both columns are damaged because they have different readers: a save reads the stored body
    // to compare it with the new item, and the listing reads the summaries.
    MUST(store.database().execute("UPDATE items SET body='{\"id\":1}', summary='{\"id\":1}'"));
    auto saved = store.save_item(note);
    ASSERT_FALSE(saved);
    // The reader's own message comes through unchanged. The save stops there and does not write
    // over a body it cannot read.
    EXPECT_EQ(saved.error().render(), "invalid type: integer `1`, expected a string");
    EXPECT_FALSE(store.list_summaries());
}

TEST_F(NotesStoreTest, ListingIsInIdOrderAsSummaries) {
    auto store = open_store();
    // Saved in neither ascending nor descending order, so the listing cannot come out right just
    // by following insertion.
    for (auto id : {"c0000000-0000-4000-8000-000000000000", "A0000000-0000-4000-8000-000000000000",
                    "b0000000-0000-4000-8000-000000000000"}) {
        auto note = study_note(id);
        // Title and id are the same, which lets the loop below check that a summary carries the
        // title of its own note.
        note.id = id;
        MUST(store.save_item(note));
    }
    auto listed = MUST(store.list_summaries());
    ASSERT_EQ(listed.size(), 3u);
    // Byte order: capitals first.
    EXPECT_EQ(listed[0].id, "A0000000-0000-4000-8000-000000000000");
    EXPECT_EQ(listed[1].id, "b0000000-0000-4000-8000-000000000000");
    EXPECT_EQ(listed[2].id, "c0000000-0000-4000-8000-000000000000");
    for (auto const& item : listed) {
        EXPECT_EQ(item.html, "");
        EXPECT_TRUE(item.document.is_null());
        EXPECT_EQ(item.title, item.id);
    }
}

TEST_F(NotesStoreTest, ReadingAMissingNoteSaysSo) {
    auto store = open_store();
    // Nothing has been saved, so no id could be found. The absence is reported as an error and not
    // as an empty item.
    auto missing = read_note_body(store, "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().render(), "Query returned no rows");
}

}  // namespace
}  // namespace tamsel::notes::testing
