// The library command over a real library: documents stored by a real pass with the real
// program as the reader child, the built-in documents of a small list, and the command
// reached through the dispatcher as the page reaches it.
#include "app/commands/library_commands.h"

#include <fstream>

#include "engine/documents/indexing_pass.h"
#include "engine/documents/library_database.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

// Sets up a library of three possible documents: one built-in guide, and a sermon and a Genesis
// text in a source folder. Nothing is indexed by SetUp, so a test that needs stored pages calls
// index_source first, while one about an untouched library leaves it out.
class LibraryCommands : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        auto const builtin = m_root / "resources" / "built-in-books" / "documents";
        fs::create_directories(builtin);
        std::ofstream(builtin / "guide.txt") << "The built-in guide says whither, John 3:17.";
        std::ofstream(builtin / "books.json")
            << R"([{"file":"guide.txt","id":"guide","title":"Guide"}])";
        fs::create_directories(m_root / "source");
        // The folder is made first because canonical fails on a missing path. The result has
        // symbolic links resolved, and the tests compare this spelling with the paths in replies.
        m_source = fs::canonical(m_root / "source");
        // Seven pages: John 3:16 on the first, Ruth 1:16 on the last.
        std::ofstream(m_source / "sermon.txt")
            << "Whither thou goest, John 3:16.\f2\f3\f4\f5\f6\fRuth 1:16 at the end.";
        // The book name, chapter line and numbered lines are what the draft test turns into GEN
        // 1:1 and GEN 1:2.
        std::ofstream(m_source / "genesis.txt")
            << "Genesis\nChapter 1\n1 In the beginning\n2 And the earth was without form";

        SetupOptions options;
        // The check thread would read with this test program as its reader; the tests run
        // the pass themselves with the real one.
        options.library_check_timing = {std::chrono::hours(1), std::chrono::hours(1)};
        ASSERT_TRUE(start(options));
    }

    // Returns the raw answer, for tests that look at a refusal or at the exact text of a reply.
    shell::FakeShell::PageAnswer library(std::string_view action,
                                         json::Value args = json::Value::object()) {
        return call("library_action", {{"action", action}, {"args", std::move(args)}});
    }
    // For actions that should succeed. A failed answer is recorded with its text, and text that
    // does not parse becomes null, so the caller's own comparison fails instead of an exception
    // ending the test.
    json::Value library_value(std::string_view action, json::Value args = json::Value::object()) {
        auto answer = library(action, std::move(args));
        EXPECT_TRUE(answer.ok) << action << ": " << answer.text;
        return json::parse(answer.text).value_or(json::Value());
    }

    // Stores the source folder through "configure", then runs one pass as the thread would.
    void index_source() {
        // The options must be stored before the pass, which opens the library on a connection of
        // its own and takes the folders from there. The pass runs in this call, so the documents
        // are stored on return. A failing ASSERT here leaves only this helper, and the calling
        // test goes on.
        json::Value options = {{"folders", {m_source.string()}}, {"priority", "normal"}};
        ASSERT_EQ(library("configure", {{"options", options}}).text, "null");
        auto opened = MUST(open_library(data_folder()));
        ReaderLaunch launch;
        launch.program = std::string(TAMSEL_BINARY_DIR) + "/app/orvelle-tamsel";
        auto const checked = check_library_folders(opened, launch);
        ASSERT_TRUE(checked) << checked.error().render();
    }
    std::string sermon() const { return (m_source / "sermon.txt").string(); }
    // Spelled from m_root as it stands, without resolving links as m_source does; the built-in
    // document's path is expected in this form.
    std::string guide() const {
        return (m_root / "resources" / "built-in-books" / "documents" / "guide.txt").string();
    }
    // Gathers the payloads in order of delivery since the start of the test, so a count includes
    // the events of earlier steps.
    std::vector<json::Value> books_changed() const {
        std::vector<json::Value> payloads;
        for (auto const& event : m_shell.delivered_events())
            if (event.event == "books-changed")
                payloads.push_back(event.payload);
        return payloads;
    }
    // Reads the table directly, since the list reply carries no stamps. Sorting by path makes two
    // calls comparable element by element.
    std::vector<std::string> stamps() {
        auto opened = MUST(open_library(data_folder()));
        auto select = MUST(opened.connection.prepare("SELECT stamp FROM documents ORDER BY path"));
        std::vector<std::string> found;
        while (MUST(select.step()))
            found.push_back(MUST(select.text(0)));
        return found;
    }

    fs::path m_source;
};

// The part is given as an empty string, so the reference has all four fields and passes the reader
// that refuses one without a chapter.
json::Value verse(std::string book, std::uint32_t chapter, std::uint32_t number) {
    return {{"book", book}, {"chapter", chapter}, {"verse", number}, {"part", ""}};
}

TEST_F(LibraryCommands, ListsWhatThePaneShows) {
    auto listed = library_value("list");
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed["built_in"].size(), 1u);
    EXPECT_EQ(listed["built_in"][0]["id"], "guide");
    EXPECT_EQ(listed["built_in"][0]["hidden"], false);
    EXPECT_EQ(listed["options"]["folders"], json::Value::array());
    EXPECT_EQ(listed["copied"], json::Value::array());
    EXPECT_EQ(listed["documents"], json::Value::array());
    // Before the first check the status is the one the state starts with.
    EXPECT_EQ(listed["status"], "");
    // The reply keeps the record's key order.
    auto const text = library("list").text;
    // The order is checked in the raw text, because comparing parsed objects says nothing about
    // the order of their keys.
    EXPECT_LT(text.find("\"built_in\""), text.find("\"options\""));
    EXPECT_LT(text.find("\"copied\""), text.find("\"documents\""));
    EXPECT_LT(text.find("\"documents\""), text.find("\"status\""));

    index_source();
    // The pass in index_source is given no status to write to, so the test sets the shared text
    // itself, under its lock.
    m_app->documents->status->with_lock_or_abort(
        [](std::string& text) { text = "Library checked"; });
    listed = library_value("list");
    EXPECT_EQ(listed["status"], "Library checked");
    EXPECT_EQ(listed["options"]["folders"], json::Value({m_source.string()}));
    // The built-in guide is stored along with the two source files. Sermon as the last of the
    // three fits an order by path: resources before source, then genesis before sermon.
    ASSERT_EQ(listed["documents"].size(), 3u);
    EXPECT_EQ(listed["documents"][2],
              json::Value({{"path", sermon()}, {"status", "Ready"}, {"pages", 7}}));

    // A status lock poisoned by a failed holder shows no status, and the list still answers.
    try {
        (void)m_app->documents->status->with_lock([](std::string&) -> int { throw 1; });
    } catch (int) {
    }
    // The text set above was never cleared, so the empty status comes from the poisoned lock and
    // not from the value behind it.
    EXPECT_EQ(library_value("list")["status"], "");
}

TEST_F(LibraryCommands, ArgumentsOfAnotherKindTakeTheDefaultOrTheReadersMessage) {
    index_source();
    struct Case {
        std::string_view action;
        json::Value args;
        bool ok;
        std::string text;  // the whole answer
    };
    // Page 1 of the sermon names John and page 7 names Ruth, so the answer tells which page was
    // really read. A page argument that is not accepted falls back to page 1 and gives John.
    auto const john = R"([{"book":"JHN","chapter":3,"verse":16,"part":""}])";
    auto const ruth = R"([{"book":"RUT","chapter":1,"verse":16,"part":""}])";
    // 4294967303 is 2^32 + 7: cut to 32 bits it would become 7 and answer Ruth, so John shows that
    // it is rejected and not wrapped. 7.0 also gives John, as only a whole-number type counts. A
    // query sent as an array is not searched, since "whither" would have found pages. Action names
    // are case-sensitive. A row with page -1 is refused for that value before its absent fields
    // are noticed.
    Case const cases[] = {
        {"List", json::Value::object(), false, "Unknown library action"},
        {"", json::Value::object(), false, "Unknown library action"},
        {"pages", nullptr, true, "[]"},
        {"pages", json::Value::array({sermon()}), true, "[]"},
        {"pages", {{"path", 7}}, true, "[]"},
        {"configure", nullptr, false, "invalid type: unit value, expected struct Options"},
        {"configure",
         {{"options", "folders"}},
         false,
         "invalid type: string \"folders\", expected struct Options"},
        {"page-references", {{"path", sermon()}, {"page", "7"}}, true, john},
        {"page-references", {{"path", sermon()}, {"page", -2}}, true, john},
        {"page-references", {{"path", sermon()}, {"page", 2.5}}, true, john},
        {"page-references", {{"path", sermon()}, {"page", 7.0}}, true, john},
        {"page-references", {{"path", sermon()}, {"page", 4294967303u}}, true, john},
        {"page-references", {{"path", sermon()}, {"page", nullptr}}, true, john},
        {"page-references", {{"path", sermon()}, {"page", 7}}, true, ruth},
        {"page-references", {{"path", sermon()}}, true, john},
        {"search", {{"text", "   "}}, true, "[]"},
        {"search", {{"query", json::Value::array({"whither"})}, {"text", " "}}, true, "[]"},
        {"search",
         {{"query", {{"text", "whither"}, {"kind", 3}}}},
         false,
         "invalid type: integer `3`, expected a string"},
        {"mentions", json::Value::object(), false,
         "invalid type: unit value, expected struct VerseRef"},
        {"mentions", {{"reference", {{"book", "JHN"}}}}, false, "missing field `chapter`"},
        {"bring-in", json::Value::object(), false, "invalid type: unit value, expected a sequence"},
        {"bring-in", {{"paths", {1}}}, false, "invalid type: integer `1`, expected a string"},
        {"builtin-visible", {{"id", 5}}, false, "Unknown built-in document"},
        {"convert", {{"path", sermon()}}, false, "invalid type: unit value, expected a sequence"},
        {"convert",
         {{"rows", {{{"page", 1}, {"reference", "GEN 1:1"}, {"html", "<p>x</p>"}}}}},
         false,
         "missing field `doubtful`"},
        {"convert",
         {{"rows", {{{"page", -1}}}}},
         false,
         "invalid value: integer `-1`, expected u32"},
        {"convert",
         {{"rows", {json::Value::array({1, "GEN 1:1", "<p>x</p>"})}}},
         false,
         "invalid length 3, expected struct Draft with 4 elements"},
        {"convert",
         {{"rows", {"GEN 1:1"}}},
         false,
         "invalid type: string \"GEN 1:1\", expected struct Draft"},
        // The empty path, with no copy folder made yet.
        {"remove-copied", {{"path", 3}}, false, "No such file or directory"},
        {"draft", json::Value::array(), true, "[]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.args.dump());
        auto const answer = library(c.action, c.args);
        // Asserted first, so that the flag and text compared below belong to an answer that
        // arrived.
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.ok, c.ok);
        // A success must match in full. A refusal is compared only over the length of the expected
        // text, so its reason may run on after that.
        if (c.ok)
            EXPECT_EQ(answer.text, c.text);
        else
            EXPECT_EQ(answer.text.substr(0, c.text.size()), c.text);
    }
    // Covers the indexing as well as the table: neither storing the options nor any action above,
    // accepted or refused, sends the event.
    EXPECT_TRUE(books_changed().empty());
}

TEST_F(LibraryCommands, ALibraryThatCannotBeOpenedAnswersBeforeTheActionIsLookedAt) {
    // SQLite keeps a write-ahead log and a shared-memory file beside the database, so all three
    // go. A directory then takes the database's name, which cannot be opened as a file.
    for (auto const* name : {"library.sqlite", "library.sqlite-wal", "library.sqlite-shm"})
        fs::remove(data_folder() / name);
    fs::create_directories(data_folder() / "library.sqlite");
    auto const listed = library("list");
    ASSERT_FALSE(listed.ok);
    EXPECT_NE(listed.text, "");
    // "List" and the empty name answer "Unknown library action" when the library opens. Getting
    // the opening error for them here shows that opening comes before the choice of action.
    for (auto const* action : {"List", "", "draft"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(library(action).text, listed.text);
    }
}

TEST_F(LibraryCommands, SearchesAndMentionsFindTheStoredPages) {
    index_source();
    auto const by_text = library_value("search", {{"text", "whither"}});
    // The guide has "whither" and the sermon "Whither", so two hits also show that the search
    // ignores case.
    ASSERT_EQ(by_text.size(), 2u);
    // A query holding only its text takes every other field from the defaults.
    EXPECT_EQ(library_value("search", {{"query", {{"text", "whither"}}}}), by_text);
    // The separate text "nothing" has no effect when a usable query is given.
    EXPECT_EQ(library_value("search", {{"query", {{"text", "whither"}, {"kind", "phrase"}}},
                                       {"text", "nothing"}}),
              by_text);
    // The second word leaves only the sermon, as the guide has "whither" followed by a comma and
    // "John".
    auto const hits = library_value("search", {{"text", "whither thou"}});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], json::Value({{"path", sermon()},
                                    {"page", 1},
                                    {"text", "Whither thou goest, John 3:16."},
                                    {"machine_read", false}}));

    // Without a scheme the verse is taken as "eng".
    auto const mentions = library_value("mentions", {{"reference", verse("JHN", 3, 16)}});
    EXPECT_EQ(mentions["message"], nullptr);
    // Only the sermon cites verse 16; the guide cites verse 17, which keeps the two lookups apart.
    ASSERT_EQ(mentions["hits"].size(), 1u);
    EXPECT_EQ(mentions["hits"][0]["path"], sermon());
    EXPECT_EQ(library_value("mentions", {{"reference", verse("JHN", 3, 17)},
                                         {"scheme", "org"}})["hits"][0]["path"],
              guide());

    auto const pages = library_value("pages", {{"path", sermon()}});
    // The sermon's six form feeds separate seven pages. Numbers start at 1, so index 6 holds page
    // 7.
    ASSERT_EQ(pages.size(), 7u);
    EXPECT_EQ(
        pages[6],
        json::Value({{"number", 7}, {"text", "Ruth 1:16 at the end."}, {"machine_read", false}}));
    // The first 12 characters end just after the 1, which holds "number" to being the first key.
    EXPECT_EQ(library("pages", {{"path", sermon()}}).text.substr(0, 12), R"([{"number":1)");
    // A text document has no page pictures.
    EXPECT_EQ(library("image", {{"path", sermon()}, {"page", 1}}).text,
              "This document has a text view");
}

TEST_F(LibraryCommands, HidingABuiltInDocumentTellsEveryWindowAndLeavesSearches) {
    index_source();
    EXPECT_EQ(library_value("search", {{"text", "guide"}}).size(), 1u);
    EXPECT_EQ(library("builtin-visible", {{"id", "guide"}, {"visible", false}}).text, "null");
    EXPECT_EQ(library_value("search", {{"text", "guide"}}), json::Value::array());
    EXPECT_EQ(library_value("list")["built_in"][0]["hidden"], true);
    // A hidden document drops out of the stored documents, three becoming two, but keeps its entry
    // under built_in with hidden set, so the pane can still offer to show it.
    EXPECT_EQ(library_value("list")["documents"].size(), 2u);

    // A `visible` that is not a boolean, or none, shows it again.
    EXPECT_EQ(library("builtin-visible", {{"id", "guide"}, {"visible", "false"}}).text, "null");
    EXPECT_EQ(library_value("list")["built_in"][0]["hidden"], false);
    // Hidden again first; otherwise the call without `visible` would find the guide already shown
    // and prove nothing.
    EXPECT_EQ(library("builtin-visible", {{"id", "guide"}, {"visible", false}}).text, "null");
    EXPECT_EQ(library("builtin-visible", {{"id", "guide"}}).text, "null");
    EXPECT_EQ(library_value("list")["built_in"][0]["hidden"], false);

    auto const unknown = library("builtin-visible", {{"id", "nothing"}, {"visible", false}});
    EXPECT_EQ(unknown.text, "Unknown built-in document");
    json::Value const payload = {{"path", guide()}};
    // Four accepted calls, hide, show, hide and show, each send one event with the guide's path.
    // The unknown id adds none.
    EXPECT_EQ(books_changed(), std::vector<json::Value>(4, payload));
}

TEST_F(LibraryCommands, ConfigureRebuildsOnlyForABooleanTrue) {
    index_source();
    // The stamps written by the pass are the reference: a configure call that does not rebuild
    // must leave them exactly as they are.
    auto const before = stamps();
    ASSERT_EQ(before.size(), 3u);
    json::Value const options = {{"folders", {m_source.string()}}, {"priority", "normal"}};
    // The string "true" and the number 1 are not converted to a boolean, and null counts as no.
    for (json::Value rebuild : {json::Value("true"), json::Value(1), json::Value(nullptr)}) {
        EXPECT_EQ(library("configure", {{"options", options}, {"rebuild", rebuild}}).text, "null");
        EXPECT_EQ(stamps(), before) << rebuild.dump();
    }
    EXPECT_EQ(library("configure", {{"options", options}}).text, "null");
    EXPECT_EQ(stamps(), before);
    EXPECT_EQ(library("configure", {{"options", options}, {"rebuild", true}}).text, "null");
    // A rebuild keeps the three rows and empties their stamps. It comes last among the stamp
    // checks because `before` no longer holds afterwards.
    EXPECT_EQ(stamps(), std::vector<std::string>(3, ""));
    // An options array fills the fields in order.
    EXPECT_EQ(library("configure", {{"options", json::Value::array({{m_source.string()}})}}).text,
              "null");
    // The array held only the folders. The priority falls to its default instead of keeping the
    // "normal" stored earlier, so configure replaces the options as a whole and does not merge
    // them.
    EXPECT_EQ(library_value("list")["options"]["priority"], "low");
}

TEST_F(LibraryCommands, CopiesComeInAndGoFromTheOwnFolderOnly) {
    auto const report = library_value("bring-in", {{"paths", {sermon()}}});
    auto const copy = data_folder() / "library-files" / "sermon.txt";
    EXPECT_EQ(report, json::Value({{"paths", {copy.string()}}, {"files", 1}, {"skipped", 0}}));
    auto const copied = library_value("list")["copied"];
    EXPECT_EQ(copied, json::Value::array(
                          {{{"name", "sermon.txt"}, {"path", copy.string()}, {"folder", false}}}));

    // This file lies inside the library's folder but one level down. The refusal shows that only
    // direct entries of that folder can be removed, not everything beneath it.
    fs::create_directories(copy.parent_path() / "sub");
    std::ofstream(copy.parent_path() / "sub" / "inner.txt") << "x";
    EXPECT_EQ(
        library("remove-copied", {{"path", (copy.parent_path() / "sub" / "inner.txt").string()}})
            .text,
        "Only copies in the library's own folder can be removed here");
    // The same action accepts the path that bring-in reported, and the file is then gone from the
    // disk.
    EXPECT_EQ(library("remove-copied", {{"path", copy.string()}}).text, "null");
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(LibraryCommands, ADraftBecomesAModuleWithoutAnEvent) {
    index_source();
    auto const path = (m_source / "genesis.txt").string();
    auto const rows = library_value("draft", {{"path", path}});
    // The book name and the chapter line give no rows of their own; they only supply the GEN 1 in
    // each reference. Each numbered line becomes one row, with its number moved from the text into
    // the reference.
    EXPECT_EQ(rows, json::Value::array({{{"page", 1},
                                         {"reference", "GEN 1:1"},
                                         {"html", "<p>In the beginning</p>"},
                                         {"doubtful", false}},
                                        {{"page", 1},
                                         {"reference", "GEN 1:2"},
                                         {"html", "<p>And the earth was without form</p>"},
                                         {"doubtful", false}}}));
    // The reply keeps the record's key order.
    EXPECT_EQ(library("draft", {{"path", path}}).text.substr(0, 27),
              R"([{"page":1,"reference":"GEN)");

    // The rows are the ones draft just returned, so the scheme alone is at fault; the later call
    // leaves it out and succeeds.
    auto const refused = library(
        "convert",
        {{"path", path}, {"kind", "bible"}, {"title", "Mine"}, {"scheme", "lxx"}, {"rows", rows}});
    EXPECT_EQ(refused.text, "Choose verse numbering");
    // Rows may come as arrays too; the scheme defaults to "eng".
    json::Value as_arrays = json::Value::array();
    // Without keys the position decides the field, so the order must stay page, reference, html,
    // doubtful, and all four must be present.
    for (auto const& row : rows)
        as_arrays.push_back({row["page"], row["reference"], row["html"], row["doubtful"]});
    auto const written = library(
        "convert", {{"path", path}, {"kind", "bible"}, {"title", "Mine"}, {"rows", as_arrays}});
    ASSERT_TRUE(written.ok) << written.text;
    // The answer is a JSON string holding the new module's path. The ASSERT above has to come
    // first, because a refusal that does not parse would become null here and get would throw.
    auto const file = json::parse(written.text).value_or(json::Value()).get<std::string>();
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::path(file).parent_path(), data_folder() / "modules" / "bibles");
    // The new module is announced by no books-changed event, unlike a change to a built-in
    // document.
    EXPECT_TRUE(books_changed().empty());
    // The catalogue was refreshed: the module is listed without waiting for the thread.
    EXPECT_NE(call("module_catalog").text.find(file), std::string::npos);
}

}  // namespace
}  // namespace tamsel::testing
