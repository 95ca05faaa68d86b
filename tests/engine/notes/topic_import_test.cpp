#include "engine/notes/topic_import.h"

#include "engine/library/sqlite.h"
#include "engine/notes/note_uuid.h"
#include "engine/notes/notes_store.h"
#include "tests/engine/notes/notes_fixture.h"

namespace tamsel::notes::testing {
namespace {

class TopicImportTest : public NotesTest {
  protected:
    // A topic-notes file as e-Sword writes it, made here with SQLite; each topic is a
    // (title, notes) pair, null given as nullopt, numbered from `first_rowid`.
    fs::path topic_file(std::string const& name,
                        std::vector<std::pair<std::optional<std::string>, std::string>> topics,
                        std::int64_t first_rowid = 1, std::string_view extra_sql = "") {
        auto path = m_root / "esword" / name;
        fs::create_directories(path.parent_path());
        auto db = MUST(sqlite::Database::open(path, sqlite::Database::Access::CreateWritable));
        MUST(db.execute("CREATE TABLE Topics(Title NVARCHAR(100), Notes TEXT)"));
        auto rowid = first_rowid;
        for (auto const& [title, notes] : topics) {
            auto insert = MUST(db.prepare("INSERT INTO Topics(rowid,Title,Notes) VALUES(?,?,?)"));
            MUST(insert.bind_int64(1, rowid++));
            if (title)
                MUST(insert.bind_text(2, *title));
            else
                MUST(insert.bind_null(2));
            MUST(insert.bind_text(3, notes));
            MUST(insert.run());
        }
        if (!extra_sql.empty())
            MUST(db.execute(extra_sql));
        return path;
    }
};

TEST(NoteUuid, NameBasedUuidsFollowTheUrlNamespace) {
    EXPECT_EQ(url_name_uuid("http://www.python.org"), "5e077b6f-5fcc-5a59-b52a-0092db3520c3");
    EXPECT_EQ(url_name_uuid("esword-topic:/tmp/x/Study.topx:1"),
              "67ba7786-f895-53cb-a129-5cfbcdcc7a5b");
}

TEST_F(TopicImportTest, ImportsEveryTopicOnceFromOnePlace) {
    auto file = topic_file("Study.TOPX",
                           {{"Grace", R"({\rtf1 Unmerited {\b favour}\par second line})"},
                            {std::nullopt, ""},
                            {"", "plain"}},
                           6);
    auto store = open_store();
    auto added = store.import_esword_topics(file.string());
    ASSERT_TRUE(added) << added.error().render();
    EXPECT_EQ(*added, 3u);

    auto const canonical = fs::canonical(file).string();
    auto grace = MUST(read_note_body(store, url_name_uuid("esword-topic:" + canonical + ":6")));
    EXPECT_EQ(grace.kind, "topic");
    EXPECT_EQ(grace.title, "Grace");
    EXPECT_EQ(grace.folder, "Imported e-Sword topics");
    EXPECT_EQ(grace.scheme, "eng");
    EXPECT_FALSE(grace.passage);
    EXPECT_EQ(grace.color, "#ffe08a");
    EXPECT_EQ(grace.label, "");
    EXPECT_EQ(grace.revision, 1u);
    EXPECT_EQ(grace.changed, static_cast<std::uint64_t>(m_now));
    EXPECT_FALSE(grace.deleted);
    EXPECT_NE(grace.html.find("<b>favour</b>"), std::string::npos) << grace.html;
    auto const& nodes = grace.document["content"][0]["content"];
    EXPECT_EQ(nodes[0], json::parse(R"({"type":"text","text":"Unmerited ","marks":[]})").value());
    EXPECT_EQ(nodes[1],
              json::parse(R"({"type":"text","text":"favour","marks":[{"type":"bold"}]})").value());

    auto untitled = MUST(read_note_body(store, url_name_uuid("esword-topic:" + canonical + ":7")));
    EXPECT_EQ(untitled.title, "Imported topic 7");
    EXPECT_EQ(json::to_compact(untitled.document),
              R"({"content":[{"content":[],"type":"paragraph"}],"type":"doc"})");
    EXPECT_EQ(untitled.html, "");
    EXPECT_EQ(MUST(read_note_body(store, url_name_uuid("esword-topic:" + canonical + ":8"))).title,
              "Imported topic 8");

    // The same file again adds nothing and keeps the notes as the user changed them.
    grace.title = "Grace, edited";
    EXPECT_EQ(MUST(store.save_item(grace)).revision, 2u);
    EXPECT_EQ(MUST(store.import_esword_topics(file.string())), 0u);
    EXPECT_EQ(MUST(read_note_body(store, grace.id)).title, "Grace, edited");

    // A copy elsewhere is another file.
    auto copy = m_root / "copy.topx";
    fs::copy_file(file, copy);
    EXPECT_EQ(MUST(store.import_esword_topics(copy.string())), 3u);
    EXPECT_EQ(MUST(store.list_summaries()).size(), 6u);
}

TEST_F(TopicImportTest, RefusesOtherAndLockedFilesWithoutWriting) {
    auto good = topic_file("Good.topx", {{"A", "a"}});
    for (auto name : {"Study.topx.bak", "Study.twm", ".topx", "Study."})
        fs::copy_file(good, m_root / "esword" / name, fs::copy_options::overwrite_existing);
    auto locked = topic_file("Locked.topx", {{"Secret", "secret"}}, 1,
                             "CREATE TABLE SQLitePlus_License(key TEXT)");
    auto wrong_type = topic_file("Numbers.topx", {{"A", "a"}}, 1,
                                 "INSERT INTO Topics(Title,Notes) VALUES(x'01','b')");
    auto no_topics = m_root / "esword" / "Empty.topx";
    run_sql(no_topics, "CREATE TABLE Other(x)");

    struct Case {
        fs::path path;
        std::string error;
    };
    Case const cases[] = {
        {m_root / "esword" / "Study.topx.bak", topic_files_only_text},
        {m_root / "esword" / "Study.twm", topic_files_only_text},
        {m_root / "esword" / ".topx", topic_files_only_text},
        {m_root / "esword" / "Study.", topic_files_only_text},
        {m_root / "esword" / "..", topic_files_only_text},
        {m_root / "esword" / "Missing.topx", "unable to open database file"},
        {locked, locked_topics_text},
        {wrong_type, "Invalid column type Blob at index: 1, name: COALESCE(Title,'')"},
        {no_topics, "This file holds no e-Sword topic notes: it has no Topics table"},
    };
    auto store = open_store();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto added = store.import_esword_topics(c.path.string());
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().render(), c.error);
    }
    EXPECT_TRUE(MUST(store.list_summaries()).empty());
    EXPECT_FALSE(fs::exists(m_root / "esword" / "Missing.topx"));
}

TEST(TopicDocument, WalksTheMarkupIntoEditorNodes) {
    struct Case {
        char const* markup;
        char const* nodes;
    };
    Case const cases[] = {
        {"<p>One</p><p><b>Two</b></p>",
         R"([{"type":"text","text":"One","marks":[]},{"type":"hardBreak"},)"
         R"({"type":"text","text":"Two","marks":[{"type":"bold"}]}])"},
        {"<br/>x", R"([{"type":"hardBreak"},{"type":"text","text":"x","marks":[]}])"},
        {"<p>x</p>", R"([{"type":"text","text":"x","marks":[]}])"},
        {"<h>T</h><l>L</l>", R"([{"type":"text","text":"T","marks":[]},{"type":"hardBreak"},)"
                             R"({"type":"text","text":"L","marks":[]}])"},
        {"<b><b>x</b></b>",
         R"([{"type":"text","text":"x","marks":[{"type":"bold"},{"type":"bold"}]}])"},
        {"<b>a<i>b</i></b>c",
         R"([{"type":"text","text":"a","marks":[{"type":"bold"}]},)"
         R"({"type":"text","text":"b","marks":[{"type":"bold"},{"type":"italic"}]},)"
         R"({"type":"text","text":"c","marks":[]}])"},
        {"<sup>1</sup> &amp;<!-- c -->z<B>y</B>",
         R"([{"type":"text","text":"1","marks":[]},{"type":"text","text":" &","marks":[]},)"
         R"({"type":"text","text":"z","marks":[]},{"type":"text","text":"y","marks":[]}])"},
        {"<br>hidden</br>", R"([{"type":"hardBreak"}])"},
        {" ", R"([{"type":"text","text":" ","marks":[]}])"},
        {"", "[]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.markup);
        auto nodes = topic_xml_to_document(c.markup);
        ASSERT_TRUE(nodes) << nodes.error().render();
        EXPECT_EQ(*nodes, json::parse(c.nodes).value());
    }
    EXPECT_FALSE(topic_xml_to_document("<b>open"));
}

}  // namespace
}  // namespace tamsel::notes::testing
