/*
 * Tests the notes_action command, through which pages save, list, map, import, back up and restore
 * personal notes. The fixture starts the program and opens a second window, so a test can send an
 * action from either one and check that both hear of a change. Helpers wrap the action and its
 * arguments, parse the reply and collect the "notes-changed" events. The tests go from single
 * rules, such as stale saves and refused input, to one long session whose replies are compared
 * byte for byte with recorded ones.
 */
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "engine/library/sqlite.h"
#include "engine/notes/notes_store.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

class NotesCommands : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(start());
        // A second window beside the main one: without it no test could tell an event sent to
        // every window from one sent to the caller.
        shell::WindowOptions pane;
        pane.label = "pane-notes";
        pane.address = "index.html?pane=notes";
        ASSERT_TRUE(m_shell.create_window(pane));
    }
    // The same path is spelled out in NotesStartUp, which needs it without this fixture.
    fs::path database() const { return data_folder() / "modules" / "notes" / "personal.sqlite"; }
    // An e-Sword topic file of one topic.
    fs::path write_topics_file() const {
        auto topics = m_root / "Topics.topx";
        auto db = MUST(sqlite::Database::open(topics, sqlite::Database::Access::CreateWritable));
        MUST(
            db.execute("CREATE TABLE Topics(Title TEXT, Notes TEXT); "
                       "INSERT INTO Topics VALUES('Faith','{\\rtf1 Hebrews 11}')"));
        return topics;
    }

    // Gives the raw answer, so a test can look at refusals as well. The label names the window
    // that the call comes from.
    shell::FakeShell::PageAnswer notes(std::string_view action,
                                       json::Value args = json::Value::object(),
                                       std::string const& label = "main") {
        return call("notes_action", {{"action", action}, {"args", std::move(args)}}, label);
    }
    json::Value notes_value(std::string_view action, json::Value args = json::Value::object(),
                            std::string const& label = "main") {
        auto answer = notes(action, std::move(args), label);
        // Doesn't stop the test: a refused action is reported with its text, and the caller goes
        // on with null if that text isn't JSON.
        EXPECT_TRUE(answer.ok) << action << ": " << answer.text;
        return json::parse(answer.text).value_or(json::Value());
    }
    // The windows that got "notes-changed" so far, in order.
    std::vector<std::string> changed_windows() const {
        // Collected from the start of the test and never cleared. With two windows open each
        // announcement adds two labels, so tests compare totals or differences.
        std::vector<std::string> labels;
        for (auto const& event : m_shell.delivered_events()) {
            if (event.event == "notes-changed") {
                // The event says that something changed, not what.
                EXPECT_TRUE(event.payload.is_null());
                labels.push_back(event.label);
            }
        }
        return labels;
    }
    // The default id is fixed, so two calls describe the same note. Revision 0 marks a note not
    // yet saved, and changed is 0 because the store sets the time itself.
    static json::Value new_note(std::string id = "5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00") {
        return {{"id", id},
                {"kind", "study"},
                {"title", "Shepherd"},
                {"folder", ""},
                {"scheme", "eng"},
                {"passage", {{"book", "PSA"}, {"chapter", 23}, {"verse", 1}, {"part", ""}}},
                {"document", {{"type", "doc"}}},
                {"html", "<p>The Lord</p>"},
                {"color", "#ffe08a"},
                {"label", ""},
                {"changed", 0},
                {"revision", 0},
                {"deleted", false}};
    }
};

// The order in which one announcement reaches the windows.
std::vector<std::string> const every_window = {"main", "pane-notes"};

TEST_F(NotesCommands, StartUpCreatesTheStore) {
    EXPECT_TRUE(fs::is_regular_file(database()));
    // An empty store lists as an empty array, not as null.
    EXPECT_EQ(notes_value("list"), json::Value::array());
}

using NotesStartUp = AppTest;

// Uses the plain fixture, as the file must be in place before start() and NotesCommands starts the
// program in its set-up.
TEST_F(NotesStartUp, AStoreOfANewerProgramStopsTheStartAndStaysAsItWas) {
    auto notes = data_folder() / "modules" / "notes" / "personal.sqlite";
    fs::create_directories(notes.parent_path());
    {
        // The block ends the connection before the bytes are read below, so the copy to compare
        // with is the finished file.
        auto db = MUST(sqlite::Database::open(notes, sqlite::Database::Access::CreateWritable));
        // user_version is the number SQLite keeps in the file for the application's own use; 3 is
        // taken here as a later format than the program knows.
        MUST(db.execute("CREATE TABLE items(x); PRAGMA user_version=3"));
    }
    auto const before = read_text(notes);
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().render(), "Notes were created by a newer program");
    EXPECT_EQ(read_text(notes), before);
    // A refused start must not leave a half-built program behind, so none of these may be set.
    EXPECT_FALSE(m_app->personal);
    EXPECT_FALSE(m_app->note_closing);
    EXPECT_FALSE(m_app->store);
}

TEST_F(NotesCommands, SavedNotesAreListedReadAndAnnouncedToEveryWindow) {
    // Sent from the pane, yet the pane is among the windows told: the sender isn't left out.
    auto saved = notes_value("save", {{"item", new_note()}}, "pane-notes");
    EXPECT_EQ(saved["revision"], 1);
    EXPECT_GT(saved["changed"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(changed_windows(), every_window);

    auto listed = notes_value("list");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["title"], "Shepherd");
    // The list leaves out the two heavy members, an empty html and a null document, though the
    // record keeps its shape. The full note comes from "get".
    EXPECT_EQ(listed[0]["html"], "");
    EXPECT_TRUE(listed[0]["document"].is_null());

    auto got = notes_value("get", {{"id", saved["id"]}});
    EXPECT_EQ(got, saved);
    EXPECT_EQ(got["html"], "<p>The Lord</p>");
    // As many members as new_note() sends, so none was added or dropped on the way through the
    // store.
    EXPECT_EQ(got.size(), 13u);
}

TEST_F(NotesCommands, AStaleSaveFromASecondWindowIsRefusedWithoutAnEvent) {
    auto first = notes_value("save", {{"item", new_note()}}, "pane-notes");
    // The same note again with revision 0, while the store already holds revision 1. The mismatch
    // marks it as written from an old copy.
    auto stale = notes("save", {{"item", new_note()}});
    EXPECT_FALSE(stale.ok);
    EXPECT_EQ(stale.text,
              "This note changed in another window. Keep this text and reopen the saved note "
              "before merging.");
    // Starts from the saved note with its current revision, so size is the one reason left to
    // refuse it: the html alone is 16,777,216 bytes.
    auto too_large = first;
    too_large["html"] = std::string(16 * 1024 * 1024, 'a');
    EXPECT_EQ(notes("save", {{"item", too_large}}).text, "Note is too large");
    EXPECT_EQ(changed_windows(), every_window);  // from the first save only
    // Neither refused save may have touched the stored note.
    EXPECT_EQ(notes_value("get", {{"id", first["id"]}}), first);
}

TEST_F(NotesCommands, RefusedActionsAnswerTheirMessagesAndAnnounceNothing) {
    struct Case {
        char const* name;
        json::Value arguments;
        std::string text;
    };
    auto const item = new_note();
    auto bad_kind = item;
    // Differs from a known kind by its capital alone, so kinds are compared with case.
    bad_kind["kind"] = "Study";
    Case const cases[] = {
        {"an action in capitals",
         {{"action", "Get"}, {"args", {{"id", "x"}}}},
         "Unknown notes action"},
        {"an action not in the table",
         {{"action", "archive"}, {"args", {}}},
         "Unknown notes action"},
        {"get without an id", {{"action", "get"}, {"args", {}}}, "Query returned no rows"},
        {"get with an id that is no text",
         {{"action", "get"}, {"args", {{"id", 5}}}},
         "Query returned no rows"},
        {"save without an item",
         {{"action", "save"}, {"args", {}}},
         "invalid type: unit value, expected struct Item"},
        {"save of an item without a kind",
         {{"action", "save"},
          {"args",
           {{"item",
             [&] {
                 // Works on a copy, so item stays complete for the other cases.
                 auto value = item;
                 value.erase("kind");
                 return value;
             }()}}}},
         "missing field `kind`"},
        {"save of a bad kind",
         {{"action", "save"}, {"args", {{"item", bad_kind}}}},
         "Unknown note kind"},
        {"matching without a passage",
         {{"action", "matching"}, {"args", {{"kind", "study"}}}},
         "invalid type: unit value, expected struct VerseRef"},
        {"backup-folder without a folder",
         {{"action", "backup-folder"}, {"args", {}}},
         "Choose an absolute folder path"},
        {"import of another file",
         {{"action", "import"}, {"args", {{"path", "/tmp/notes.twm"}}}},
         "Only verified unlocked topic notes (.topx) are supported. Study notes, journal, "
         "bookmarks and highlight schemas are not yet confirmed."},
        {"restore of no backup",
         {{"action", "restore"}, {"args", {{"path", "/tmp/x.sqlite"}}}},
         "Choose a listed backup"},
        {"no action",
         {{"args", {}}},
         "invalid args `action` for command `notes_action`: command notes_action missing "
         "required key action"},
        {"no args",
         {{"action", "list"}},
         "invalid args `args` for command `notes_action`: command notes_action missing required "
         "key args"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls the command directly and not through notes(), which always sends both members and
        // so couldn't leave out the action or the args.
        auto answer = call("notes_action", c.arguments);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.text);
    }
    EXPECT_TRUE(changed_windows().empty());
    // Arguments that are no object give every member as "".
    EXPECT_EQ(notes("get", 5).text, "Query returned no rows");
    // "list" needs no arguments, so a plain string in their place does no harm.
    EXPECT_EQ(notes_value("list", "x"), json::Value::array());
}

TEST_F(NotesCommands, BackupsAreWrittenListedPreviewedAndRestored) {
    auto saved = notes_value("save", {{"item", new_note()}});
    auto const location = notes_value("backup-location");
    EXPECT_EQ(location, (data_folder() / "modules" / "notes" / "backups").string());
    // Asked twice on the same day. The listing below must still hold a single daily backup beside
    // the manual one, so the second call may succeed but not add a file.
    EXPECT_EQ(notes_value("daily"), json::Value());
    EXPECT_EQ(notes_value("daily"), json::Value());
    auto manual = notes_value("backup");
    ASSERT_TRUE(manual.is_string());
    EXPECT_NE(manual.get<std::string>().find("-manual-"), std::string::npos);
    auto listed = notes_value("backups");
    ASSERT_EQ(listed.size(), 2u);  // today's daily one and the manual one
    // The later backup comes first.
    EXPECT_EQ(listed[0], manual);

    // Reads the notes inside the backup file; the result equals the note as it was when the backup
    // was made.
    auto preview = notes_value("preview", {{"path", manual}});
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_EQ(preview[0], saved);

    // Gives the restore something to undo. The backup holds "Shepherd" at revision 1, and the
    // store now has "Changed" at revision 2.
    saved["title"] = "Changed";
    saved = notes_value("save", {{"item", saved}});
    auto const events = changed_windows().size();
    // The restore first saves the present notes to a backup of their own and answers with its
    // path, so the replaced state can still be brought back.
    auto before = notes_value("restore", {{"path", manual}});
    ASSERT_TRUE(before.is_string());
    EXPECT_NE(before.get<std::string>().find("-before-restore-"), std::string::npos);
    // One announcement, counted once for each of the two windows.
    EXPECT_EQ(changed_windows().size(), events + 2);
    auto restored = notes_value("get", {{"id", saved["id"]}});
    EXPECT_EQ(restored["title"], "Shepherd");
    // The title goes back but the revision doesn't: saved as 1, changed as 2, restored as 3. Going
    // back to 1 would give two different texts the same revisions.
    EXPECT_EQ(restored["revision"], 3);

    auto chosen = m_root / "chosen";
    EXPECT_EQ(notes_value("backup-folder", {{"folder", chosen.string()}}), json::Value());
    EXPECT_EQ(notes_value("backup-location"), chosen.string());
    // The earlier backups stay in the old folder and are not listed from the new one.
    EXPECT_EQ(notes_value("backups"), json::Value::array());
}

TEST_F(NotesCommands, AnImportAnnouncesItselfEvenWhenItAddsNothing) {
    auto const topics = write_topics_file();
    EXPECT_EQ(notes_value("import", {{"path", topics.string()}}), 1);
    // The same file again finds its one topic already there and counts 0 as added.
    EXPECT_EQ(notes_value("import", {{"path", topics.string()}}), 0);
    // Two imports, each told to two windows; the second counts although it added nothing.
    EXPECT_EQ(changed_windows().size(), 4u);
    auto listed = notes_value("list");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["folder"], "Imported e-Sword topics");
}

TEST_F(NotesCommands, MappedAndMatchingTranslateBetweenSchemes) {
    auto title = new_note();
    title["kind"] = "highlight";
    // Psalm 51 verse 0 is the psalm's title in the "eng" scheme. The "org" scheme counts that
    // title as verses 1 and 2, so one note has two places there.
    title["passage"]["chapter"] = 51;
    title["passage"]["verse"] = 0;
    title["label"] = "label-id";
    auto saved = notes_value("save", {{"item", title}});

    auto mapped = notes_value("mapped", {{"scheme", "org"}});
    // The same id stands twice, once for each verse that the title covers. A page can't take the
    // id as unique in this reply.
    auto const expected = json::parse(
        R"([{"id":"5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00","kind":"highlight","label":"label-id",)"
        R"("color":"#ffe08a","passage":{"book":"PSA","chapter":51,"verse":1,"part":""}},)"
        R"({"id":"5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00","kind":"highlight","label":"label-id",)"
        R"("color":"#ffe08a","passage":{"book":"PSA","chapter":51,"verse":2,"part":""}}])");
    EXPECT_EQ(mapped, expected.value());
    // Without a scheme to map to, the answer is an empty list and no error.
    EXPECT_EQ(notes_value("mapped", {}), json::Value::array());

    // Asks the other way round: 51:2 in "org" has to lead back to the note stored at 51:0 in
    // "eng".
    auto matching = notes_value(
        "matching", {{"kind", "highlight"},
                     {"scheme", "org"},
                     {"passage", {{"book", "PSA"}, {"chapter", 51}, {"verse", 2}, {"part", ""}}}});
    ASSERT_EQ(matching.size(), 1u);
    // Unlike "list", this gives the whole note, with html and document.
    EXPECT_EQ(matching[0], saved);
    // Two labels from the one save; mapping and matching only read and announce nothing.
    EXPECT_TRUE(changed_windows().size() == 2u);
}

// A session of every notes action as the page sends them, and each reply as the notes command
// answered it when the table was recorded: the replies must not change by a byte. What differs
// from run to run reads as a name: save times as N, the test's folder as {root}, a backup's
// time and random part as T and UUID, and an imported topic's id as TOPIC.
TEST_F(NotesCommands, EveryActionAnswersItsRecordedReply) {
    auto const topics = write_topics_file();
    // Needs an id of its own, or its save would count as a stale save of the other note.
    auto highlight = new_note("0a6f7c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b");
    highlight["kind"] = "highlight";
    highlight["passage"]["chapter"] = 51;
    highlight["passage"]["verse"] = 0;
    highlight["label"] = "label-id";
    highlight["html"] = "<p>\"quoted\" \u00e9</p>";
    auto const backups = (m_root / "chosen").string();
    // A reply is "ok " or "error " followed by the answer's text, with changing parts already
    // replaced by names.
    struct Step {
        std::string action;
        json::Value args;
        std::string reply;
    };
    // The order matters, as each step works on what the earlier ones left. The import comes after
    // the listings, so the topic shows up in the preview but not in them, and "{backup}" can be
    // used only after the "backup" step. The order of records is part of a reply too: "list" gives
    // the highlight first, "preview" gives it second.
    std::
        vector<Step>
            steps =
                {
                    {"list", json::Value::object(), R"json(ok [])json"},
                    {"save",
                     {{"item", new_note()}},
                     R"json(ok {"id":"5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00","kind":"study","title":"Shepherd","folder":"","scheme":"eng","passage":{"book":"PSA","chapter":23,"verse":1,"part":""},"document":{"type":"doc"},"html":"<p>The Lord</p>","color":"#ffe08a","label":"","changed":N,"revision":1,"deleted":false})json"},
                    {"save",
                     {{"item", highlight}},
                     R"json(ok {"id":"0a6f7c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b","kind":"highlight","title":"Shepherd","folder":"","scheme":"eng","passage":{"book":"PSA","chapter":51,"verse":0,"part":""},"document":{"type":"doc"},"html":"<p>\"quoted\" é</p>","color":"#ffe08a","label":"label-id","changed":N,"revision":1,"deleted":false})json"},
                    {"get",
                     {{"id", "5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00"}},
                     R"json(ok {"id":"5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00","kind":"study","title":"Shepherd","folder":"","scheme":"eng","passage":{"book":"PSA","chapter":23,"verse":1,"part":""},"document":{"type":"doc"},"html":"<p>The Lord</p>","color":"#ffe08a","label":"","changed":N,"revision":1,"deleted":false})json"},
                    {"get", {{"id", "missing"}}, R"json(error Query returned no rows)json"},
                    {"list", json::Value::object(),
                     R"json(ok [{"id":"0a6f7c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b","kind":"highlight","title":"Shepherd","folder":"","scheme":"eng","passage":{"book":"PSA","chapter":51,"verse":0,"part":""},"document":null,"html":"","color":"#ffe08a","label":"label-id","changed":N,"revision":1,"deleted":false},{"id":"5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00","kind":"study","title":"Shepherd","folder":"","scheme":"eng","passage":{"book":"PSA","chapter":23,"verse":1,"part":""},"document":null,"html":"","color":"#ffe08a","label":"","changed":N,"revision":1,"deleted":false}])json"},
                    {"mapped", {{"scheme", "org"}}, R"json(ok [{"id":"0a6f7c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b","kind":"highlight","label":"label-id","color":"#ffe08a","passage":{"book":"PSA","chapter":51,"verse":1,"part":""}},{"id":"0a6f7c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b","kind":"highlight","label":"label-id","color":"#ffe08a","passage":{"book":"PSA","chapter":51,"verse":2,"part":""}},{"id":"5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00","kind":"study","label":"","color":"#ffe08a","passage":{"book":"PSA","chapter":23,"verse":1,"part":""}}])json"},
                    {"mapped",
                     {{"scheme", "eng"}},
                     R"json(ok [{"id":"0a6f7c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b","kind":"highlight","label":"label-id","color":"#ffe08a","passage":{"book":"PSA","chapter":51,"verse":0,"part":""}},{"id":"5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00","kind":"study","label":"","color":"#ffe08a","passage":{"book":"PSA","chapter":23,"verse":1,"part":""}}])json"},
                    {"mapped", {{"scheme", "nowhere"}}, R"json(ok [])json"},
                    {"matching",
                     {{"kind", "highlight"},
                      {"scheme", "org"},
                      {"passage", {{"book", "PSA"}, {"chapter", 51}, {"verse", 2}, {"part", ""}}}},
                     R"json(ok [{"id":"0a6f7c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b","kind":"highlight","title":"Shepherd","folder":"","scheme":"eng","passage":{"book":"PSA","chapter":51,"verse":0,"part":""},"document":{"type":"doc"},"html":"<p>\"quoted\" é</p>","color":"#ffe08a","label":"label-id","changed":N,"revision":1,"deleted":false}])json"},
                    {"matching",
                     {{"kind", "study"},
                      {"scheme", "eng"},
                      {"passage", {{"book", "PSA"}, {"chapter", 23}, {"verse", 1}, {"part", ""}}}},
                     R"json(ok [{"id":"5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00","kind":"study","title":"Shepherd","folder":"","scheme":"eng","passage":{"book":"PSA","chapter":23,"verse":1,"part":""},"document":{"type":"doc"},"html":"<p>The Lord</p>","color":"#ffe08a","label":"","changed":N,"revision":1,"deleted":false}])json"},
                    {"matching",
                     {{"kind", "study"}, {"scheme", "eng"}, {"passage", "x"}},
                     R"json(error invalid type: string "x", expected struct VerseRef)json"},
                    {"import", {{"path", topics.string()}}, R"json(ok 1)json"},
                    {"backup-location", json::Value::object(),
                     R"json(ok "{root}/data/modules/notes/backups")json"},
                    {"daily", json::Value::object(), R"json(ok null)json"},
                    {"backup", json::Value::object(),
                     R"json(ok "{root}/data/modules/notes/backups/tamsel-T-manual-UUID.sqlite")json"},
                    {"backups", json::Value::object(),
                     R"json(ok ["{root}/data/modules/notes/backups/tamsel-T-manual-UUID.sqlite","{root}/data/modules/notes/backups/tamsel-T-daily-UUID.sqlite"])json"},
                    {"preview",
                     {{"path", "{backup}"}},
                     R"json(ok [{"id":"5b0c6b1e-3d6a-4c8e-9a51-2f1e6b7d9c00","kind":"study","title":"Shepherd","folder":"","scheme":"eng","passage":{"book":"PSA","chapter":23,"verse":1,"part":""},"document":{"type":"doc"},"html":"<p>The Lord</p>","color":"#ffe08a","label":"","changed":N,"revision":1,"deleted":false},{"id":"0a6f7c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b","kind":"highlight","title":"Shepherd","folder":"","scheme":"eng","passage":{"book":"PSA","chapter":51,"verse":0,"part":""},"document":{"type":"doc"},"html":"<p>\"quoted\" é</p>","color":"#ffe08a","label":"label-id","changed":N,"revision":1,"deleted":false},{"id":"TOPIC","kind":"topic","title":"Faith","folder":"Imported e-Sword topics","scheme":"eng","passage":null,"document":{"content":[{"content":[{"marks":[],"text":"Hebrews 11","type":"text"}],"type":"paragraph"}],"type":"doc"},"html":"Hebrews 11","color":"#ffe08a","label":"","changed":N,"revision":1,"deleted":false}])json"},
                    {"preview",
                     {{"path", "/no/such.sqlite"}},
                     R"json(error Choose a listed backup)json"},
                    {"restore",
                     {{"path", "{backup}"}},
                     R"json(ok "{root}/data/modules/notes/backups/tamsel-T-before-restore-UUID.sqlite")json"},
                    {"backup-folder", {{"folder", backups}}, R"json(ok null)json"},
                    {"backup-location", json::Value::object(), R"json(ok "{root}/chosen")json"},
                    {"backups", json::Value::object(), R"json(ok [])json"},
                    {"save",
                     {{"item", "x"}},
                     R"json(error invalid type: string "x", expected struct Item)json"},
                    {"Get", json::Value::object(), R"json(error Unknown notes action)json"},
                };
    // The real path of the manual backup, known only once the "backup" step has run. Later steps
    // name it as "{backup}".
    std::string backup;
    // Replaces what changes between runs, and nothing else, so the rest is still compared byte for
    // byte. The loop ends because "{root}" doesn't contain the absolute path it replaces.
    auto named = [&](std::string text) {
        for (auto at = text.find(m_root.string()); at != std::string::npos;
             at = text.find(m_root.string()))
            text.replace(at, m_root.string().size(), "{root}");
        // A save time such as "changed":1700000000000 becomes "changed":N. The revision beside it
        // keeps its number, as that must not vary.
        text = std::regex_replace(text, std::regex(R"("changed":[0-9]+)"), R"("changed":N)");
        // An imported topic's id is made from the file's path.
        text = std::regex_replace(text, std::regex(R"("id":"[0-9a-f-]{36}","kind":"topic")"),
                                  R"("id":"TOPIC","kind":"topic")");
        // The last 36 characters are the UUID with its hyphens, and the group before them keeps
        // the kind: tamsel-1700-before-restore- and a UUID becomes tamsel-T-before-restore-UUID,
        // even though the kind has a hyphen itself.
        return std::regex_replace(text, std::regex(R"(tamsel-[0-9]+-([a-z-]+)-[0-9a-f-]{36})"),
                                  "tamsel-T-$1-UUID");
    };
    // By reference, because the path is filled into the step itself.
    for (auto& step : steps) {
        // Asks for the member first, as most steps have no path. Other paths, such as the one that
        // doesn't exist, are sent as they stand.
        if (step.args.is_object() && step.args.contains("path") && step.args["path"] == "{backup}")
            step.args["path"] = backup;
        SCOPED_TRACE(step.action + " " + json::to_compact(step.args));
        auto answer = notes(step.action, step.args);
        // Taken from the raw answer, before named() turns the path into one that can't be opened.
        // A reply that isn't JSON gives an empty path, and the mismatch shows below.
        if (step.action == "backup")
            backup = json::parse(answer.text).value_or(json::Value("")).get<std::string>();
        auto const reply = named((answer.ok ? "ok " : "error ") + answer.text);
        // Prints each reply in the form the table uses, ready to copy into it. Setting the
        // variable is enough, whatever its value; the comparison still runs, so a changed reply
        // fails while recording too.
        if (std::getenv("TAMSEL_RECORD_REPLIES"))
            std::cout << "RECORDED " << reply << "\n";
        // A mismatch doesn't end the loop, so one run shows each reply that changed.
        EXPECT_EQ(reply, step.reply);
    }
}

}  // namespace
}  // namespace tamsel::testing
